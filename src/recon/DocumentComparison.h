#pragma once

#include "recon/SearchCounts.h"
#include "table/MemTable.h"

class ProgressMeter;
struct SearchTables;

// Matches both tables by (Concepto, Folio), writes the server's values and the motive of each
// difference into the comparison table and adds the server-only documents; amounts are
// compared cut to the decimals given. It counts the
// documents that differ into counts, from zero, as it goes: a table error ends it at once and
// leaves there the counts reached, which the search reports before the error. The server's total
// in counts is left as it is.
void CompareDocuments(SearchTables& tables, int decimals, ProgressMeter& meter,
                      SearchCounts& counts);

// Whether two amounts differ at the scale factor (10 to 100000): each is cut, not rounded, to
// that many decimals.
bool AmountsDiffer(Currency branch, Currency server, qint64 factor);
// 10 raised to the decimals chosen (1 for none or fewer).
qint64 ScaleFactor(int decimals);
