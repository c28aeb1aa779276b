#pragma once

#include <QDate>

class Cancellation;
class CompanyDatabase;
class MemTable;
class ProgressMeter;

// The branch's documents of a date range into a comparison table, ordered by concept and folio;
// returns how many were loaded. It reads on a transaction and statement of its own, so that it
// may run on another thread while the window's read statement serves the server's request.
// The table is emptied only once the query runs: a query that fails to start leaves it as it
// was. A cancel stops the running statement; the transaction is rolled back and the statement's
// error thrown.
int LoadBranchDocuments(CompanyDatabase& db, MemTable& into, QDate desde, QDate hasta,
                        ProgressMeter& meter, Cancellation* cancel = nullptr);
