#pragma once

#include "recon/MemTable.h"

#include <QDate>
#include <QString>

class InventoryPage;
class Workspace;

// The branch's documents of the page's date range into mLocal, ordered by concept and folio;
// returns how many were loaded and writes the count into the first status panel.
int LoadBranchDocuments(Workspace& ws, const InventoryPage& page);

// Asks the replication server for its documents of the same range into mSrv. False when no
// request was made (no connection, refused, no branch identifier); the failures are shown.
bool FetchServerDocuments(Workspace& ws, const InventoryPage& page);

// Matches both tables by (Concepto, Folio), writes the server's values and the motive of each
// difference into mLocal, adds the server-only documents and counts difSrv and difLoc.
void CompareDocuments(Workspace& ws, const InventoryPage& page);

// Whether two amounts differ at the scale factor (10 to 100000): each is cut, not rounded, to
// that many decimals.
bool AmountsDiffer(Currency branch, Currency server, qint64 factor);
// 10 raised to the decimals chosen (1 for none or fewer).
qint64 ScaleFactor(int decimals);

// The search: the server's snapshot, the branch's, the comparison, the filtered view and the
// summary box.
void bBuscarClick(Workspace& ws, InventoryPage& page);

QString SearchSummary(int difLoc, int difSrv, int branchCount, int serverCount);
