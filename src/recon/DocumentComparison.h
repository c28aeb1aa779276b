#pragma once

#include "table/MemTable.h"

class InventoryPage;
class Workspace;

// The documents that differ, counted from the server's side and from the branch's.
struct ComparisonCounts {
    int difSrv = 0;
    int difLoc = 0;
};

// Matches both tables by (Concepto, Folio), writes the server's values and the motive of each
// difference into mLocal and adds the server-only documents. It counts into counts as it goes:
// a table error ends it at once and leaves there the counts reached, which the search reports
// before the error.
void CompareDocuments(Workspace& ws, const InventoryPage& page, ComparisonCounts& counts);

// Whether two amounts differ at the scale factor (10 to 100000): each is cut, not rounded, to
// that many decimals.
bool AmountsDiffer(Currency branch, Currency server, qint64 factor);
// 10 raised to the decimals chosen (1 for none or fewer).
qint64 ScaleFactor(int decimals);
