#include "replicate/Replication.h"

#include "config/ConnectionSetup.h"
#include "platform/UserInterface.h"
#include "recon/Workspace.h"

namespace {

constexpr int kId = field(Cmp::id);
constexpr int kSel = field(Cmp::Sel);
constexpr int kSelSrv = field(Cmp::SelSrv);
constexpr int kIDSrv = field(Cmp::IDSrv);

struct Counts {
    int toServer = 0;
    int toBranch = 0;
};

// Gives back the wait cursor and the grid on every way out of the run.
class FrozenGrid {
public:
    FrozenGrid(UserInterface& ui, MemTable& table) : mUi(ui), mTable(table) {
        mUi.setWaitCursor(true);
        mTable.disableControls();
    }
    ~FrozenGrid() {
        mTable.enableControls();
        mUi.setWaitCursor(false);
    }
    FrozenGrid(const FrozenGrid&) = delete;
    FrozenGrid& operator=(const FrozenGrid&) = delete;

private:
    UserInterface& mUi;
    MemTable& mTable;
};

void clearTick(MemTable& table, int tick) {
    table.edit();
    table.setBool(tick, false);
    table.post();
}

// The walk over the shown rows in index order, inside an admitted conversation.
void sendTicked(Workspace& ws, Counts& counts) {
    MemTable& local = *ws.mLocal;
    CompanyDatabase& db = ws.db;
    ServerConversation& link = ws.link;
    for (local.first(); !local.eof(); local.next()) {
        if (local.asBool(kSel) && local.asInt(kId) > 0) {
            StartTransactions(db);
            db.QueryU.setParamInt(QStringLiteral("id"), local.asInt(kId));
            db.QueryU.execute();
            // Committed before the next row: a later failure leaves this one queued.
            CommitUpdates(db);
            clearTick(local, kSel);
            ++counts.toServer;
        } else if (local.asBool(kSelSrv) && local.asInt(kIDSrv) > 0) {
            link.Prm = QStringList{QString::number(local.asInt(kIDSrv))};
            link.SendCommand(QStringLiteral("INV-ID"), link.Prm);
            // A refusal, a time-out and a lost connection all end the walk here; this row
            // and the rest keep their ticks.
            if (link.ReadLine() != u"ok")
                return;
            clearTick(local, kSelSrv);
            ++counts.toBranch;
        }
    }
}

} // namespace

QStringList ReplicationQueueStatement() {
    return {QStringLiteral("insert into exp_sync_id"), QStringLiteral("(tabla_id,id,d_tipo)"),
            QStringLiteral("values(1012,:id,'U')")};
}

QString DocumentCountText(int count) {
    return count == 1 ? QStringLiteral("un documento")
                      : QString::number(count) + QStringLiteral(" documentos");
}

QString ReplicationSummary(int toServer, int toBranch) {
    return QStringLiteral("Se enviarán: \r") + DocumentCountText(toServer) +
           QStringLiteral(" de la sucursal al servidor") + u'\r' + DocumentCountText(toBranch) +
           QStringLiteral(" del servidor a la sucursal");
}

void bRepLocalClick(Workspace& ws) {
    if (ShowMessageBox(ws.ui, QStringLiteral("¿Desea enviar los documentos marcados?"),
                       QStringLiteral("Enviar inventarios"),
                       MessageFlags::YesNo | MessageFlags::IconQuestion |
                           MessageFlags::DefaultButton2) != ButtonId::Yes)
        return;

    if (!ReattachIfLost(ws.db, ws.Status, ws.ui))
        return;
    // Prepared before anything is touched: a missing queue table ends the command here.
    StartTransactions(ws.db);
    ::Query& queue = ws.db.QueryU;
    queue.close();
    queue.setSql(ReplicationQueueStatement());
    queue.prepare();

    Counts counts;
    const FrozenGrid frozen(ws.ui, *ws.mLocal);
    ServerConversation& link = ws.link;
    // Neither direction runs without an admitted conversation. A failed connect is silent
    // here; a refused handshake shows the server's answer and closes the socket itself.
    if (link.OpenConversation(ws.settings.fServidor, ws.settings.fPuerto,
                              ServerConversation::OpenStyle::Replication)) {
        try {
            sendTicked(ws, counts);
        } catch (...) {
            // No summary: the error goes on to the general handler once the server is told.
            link.EndConversation();
            throw;
        }
        link.EndConversation();
    }
    // Shown while the grid is still frozen, as the walk left it.
    ShowMessageBox(ws.ui, ReplicationSummary(counts.toServer, counts.toBranch),
                   QStringLiteral("Aviso del sistema"), MessageFlags::IconInformation);
}
