#pragma once

#include "seams/UserInterface.h"

#include <QList>
#include <QString>

class Cancellation;
class CompanyDatabase;
class Workspace;
struct SearchRequest;
struct SearchTables;

// What the server's request takes from the company database besides the range, read before
// the conversation starts so that nothing the conversation does waits for the database. A box
// a read would show is held until the request reaches that read.
struct ServerRequestInputs {
    struct HeldBox {
        QString text;
        QString caption;
        unsigned flags;
    };
    QString handshakeValue;
    QString sucursal;
    QString localBranches;
    Failure localBranchesFailure;
    QList<HeldBox> localBranchesBoxes;
};
// A stop cancels the read under way and skips the rest: what was not read reads as unset, and
// the caller must not send any of it.
ServerRequestInputs ReadServerRequestInputs(CompanyDatabase& db, Cancellation* stop);

// Asks the replication server for its documents of the request's range into the server's table
// of the tables given, ordered by concept and folio, and notes there whether that table came.
// False when no request was made (no connection, refused, no branch identifier); the failures
// are shown. A cancel (ws.stopRequest()) closes the connection at once: whatever was received is
// dropped, the server's table is left closed and not received, and nothing is shown.
bool FetchServerDocuments(Workspace& ws, const SearchRequest& request,
                          const ServerRequestInputs& inputs, SearchTables& into);
