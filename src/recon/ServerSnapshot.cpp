#include "recon/ServerSnapshot.h"

#include "link/Codecs.h"
#include "link/WireDate.h"
#include "platform/Cancellation.h"
#include "recon/Workspace.h"

bool FetchServerDocuments(Workspace& ws, const InventoryPage& page,
                          const std::function<void()>& requestSent) {
    ServerConversation& link = ws.link();
    link.socket().clearAbort();
    const Cancellation::Hook stop(&ws.cancel(), [&link] { link.socket().abort(); });
    if (!link.OpenConversation(ws.settings().fServidor, ws.settings().fPuerto,
                               ServerConversation::OpenStyle::Search))
        return false;
    try {
        // The request reads whether it is to cover every warehouse ("Si"), but what that
        // should change in it is not settled: no line depends on it yet. The read keeps its
        // place in the request for when it is; it cannot stop the request, since a setting
        // that cannot be read counts as not set.
        [[maybe_unused]] const bool allWarehouses =
            ReadSetting(ws.db(), QStringLiteral("Trelvo"), QStringLiteral("replicación"), QString(),
                        QStringLiteral("usar_todos_los_almacenes")) == u"Si";
        const QString branch =
            ReadSetting(ws.db(), QString(), QString(), QString(), QStringLiteral("Sucursal"));
        if (branch.isEmpty()) {
            link.EndConversation();
            return false;
        }
        ws.setSucursal(branch);
        link.SendCommand(QStringLiteral("ZELMA"),
                         {branch, EncodeText(ReadLocalBranches(ws.db(), ws.ui())),
                          DaySerialText(page.desde()), DaySerialText(page.hasta()),
                          QStringLiteral("Quorel")});
        if (requestSent)
            requestSent();

        // Every request that got this far answers for the server's table: one that broke before
        // its reply could be received (the receive does nothing then) leaves no rows of the last
        // search.
        MemTable& srv = ws.serverTable();
        srv.close();
        link.ReceiveTable(srv, &ws.progress());
        if (link.socket().aborted()) {
            // Rows of a receive the user stopped are no snapshot of the server.
            srv.close();
            ws.serverTableMissing();
        } else if (srv.isOpen()) {
            const int documents = srv.recordCount();
            // The order is made while the branch's rows load (bBuscarClick), or where first used.
            srv.setIndexFieldNames(kIndexFields, MemTable::OrderBuild::Later);
            ws.serverTableArrived(documents);
        } else {
            ws.serverTableMissing();
        }
    } catch (...) {
        link.EndConversation();
        throw;
    }
    link.EndConversation();
    return true;
}
