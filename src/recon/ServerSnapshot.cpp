#include "recon/ServerSnapshot.h"

#include "db/CompanyDatabase.h"
#include "link/Codecs.h"
#include "link/HandshakeTexts.h"
#include "link/WireDate.h"
#include "platform/Cancellation.h"
#include "recon/SearchRequest.h"
#include "recon/SearchTables.h"
#include "recon/Workspace.h"
#include "seams/Progress.h"

namespace {

// Keeps the boxes a read would show, to be shown when the request gets that far.
class HeldBoxes : public UserInterface {
public:
    explicit HeldBoxes(QList<ServerRequestInputs::HeldBox>& boxes) : mBoxes(boxes) {}
    int messageBox(const QString& text, const QString& caption, unsigned flags) override {
        mBoxes.append({text, caption, flags});
        return ButtonId::Ok;
    }
    void setWaitCursor(bool) override {}

private:
    QList<ServerRequestInputs::HeldBox>& mBoxes;
};

} // namespace

ServerRequestInputs ReadServerRequestInputs(CompanyDatabase& db, Cancellation* stop) {
    ServerRequestInputs inputs;
    // A cancel ends the read it meets; the reads after it are not made at all.
    const CancelOnStop cancel(db.fbDatabase, stop);
    const auto stopped = [stop] { return stop && stop->requested(); };
    inputs.handshakeValue = ReadSetting(db, HandshakeSettingTop(), HandshakeSettingSub(), QString(),
                                        HandshakeSettingName());
    if (stopped())
        return inputs;
    // The request reads whether it is to cover every warehouse ("Si"), but what that should
    // change in it is not settled: no line depends on it yet. The read keeps its place in the
    // request for when it is; it cannot stop the request, since a setting that cannot be read
    // counts as not set.
    [[maybe_unused]] const bool allWarehouses =
        ReadSetting(db, QStringLiteral("Trelvo"), QStringLiteral("replicación"), QString(),
                    QStringLiteral("usar_todos_los_almacenes")) == u"Si";
    if (stopped())
        return inputs;
    inputs.sucursal = ReadSetting(db, QString(), QString(), QString(), QStringLiteral("Sucursal"));
    // Without a branch identifier the list is never sent.
    if (!inputs.sucursal.isEmpty() && !stopped()) {
        HeldBoxes held(inputs.localBranchesBoxes);
        inputs.localBranches = ReadLocalBranches(db, held);
        inputs.localBranchesFailure = held.takeFailure();
    }
    return inputs;
}

bool FetchServerDocuments(Workspace& ws, const SearchRequest& request,
                          const ServerRequestInputs& inputs, SearchTables& into) {
    ServerConversation& link = ws.link();
    link.socket().clearAbort();
    const Cancellation::Hook stop(&ws.stopRequest(), [&link] { link.socket().abort(); });
    ws.progress().waitFor(ConnectingText(ws.settings().fServidor, ws.settings().fPuerto));
    if (!link.OpenConversation(ws.settings().fServidor, ws.settings().fPuerto,
                               ServerConversation::OpenStyle::Search, inputs.handshakeValue))
        return false;
    try {
        if (inputs.sucursal.isEmpty()) {
            link.EndConversation();
            return false;
        }
        // The list's failure is told where the request reads it.
        if (inputs.localBranchesFailure)
            ws.ui().noteFailure(inputs.localBranchesFailure.kind, inputs.localBranchesFailure.text);
        for (const ServerRequestInputs::HeldBox& box : inputs.localBranchesBoxes)
            ShowMessageBox(ws.ui(), box.text, box.caption, box.flags);
        link.SendCommand(QStringLiteral("ZELMA"),
                         {inputs.sucursal, EncodeText(inputs.localBranches),
                          DaySerialText(request.desde), DaySerialText(request.hasta),
                          QStringLiteral("Quorel")});
        ws.progress().waitFor(WaitingForServerText());

        // Every request that got this far answers for the server's table: one that broke before
        // its reply could be received (the receive does nothing then) leaves no rows.
        MemTable& srv = *into.server;
        srv.close();
        link.ReceiveTable(srv, &ws.progress());
        if (link.socket().aborted()) {
            // Rows of a receive the user stopped are no snapshot of the server.
            srv.close();
            into.serverReceived = false;
        } else if (srv.isOpen()) {
            // The order is made while the branch's rows load (RunSearch), or where first used.
            srv.setIndexFieldNames(kIndexFields, MemTable::OrderBuild::Later);
            into.serverReceived = true;
        } else {
            into.serverReceived = false;
        }
    } catch (...) {
        link.EndConversation();
        throw;
    }
    link.EndConversation();
    return true;
}
