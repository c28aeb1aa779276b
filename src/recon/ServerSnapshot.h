#pragma once

#include <functional>

class InventoryPage;
class Workspace;

// Asks the replication server for its documents of the page's date range into the server's
// table, ordered by concept and folio, and tells the workspace whether that table came and its
// count of documents. False when no request was made (no connection, refused, no branch
// identifier); the failures are shown. A cancel (ws.cancel()) closes the connection at once:
// whatever was received is dropped, the server's table is left closed and not received, and
// nothing is shown. requestSent, when given, is called once the request is
// on its way: the conversation's own reads of the database are done by then.
bool FetchServerDocuments(Workspace& ws, const InventoryPage& page,
                          const std::function<void()>& requestSent = {});
