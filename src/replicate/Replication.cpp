#include "replicate/Replication.h"

#include "config/ConnectionSetup.h"
#include "db/FirebirdError.h"
#include "platform/Cancellation.h"
#include "recon/SentHistory.h"
#include "recon/Workspace.h"
#include "replicate/Selection.h"
#include "seams/UserInterface.h"

#include <vector>

namespace {

constexpr int kId = field(Cmp::id);
constexpr int kSel = field(Cmp::Sel);
constexpr int kSelSrv = field(Cmp::SelSrv);
constexpr int kIDSrv = field(Cmp::IDSrv);

const QString kNotice = QStringLiteral("Aviso del sistema");
// Well inside zelma-cli's grace after Ctrl+C, so that it still says what went.
constexpr int kAnswerGraceMs = 2000;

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

// Which of the shown, ticked rows went and which did not: the rows' notes until the next
// search, and the user's history of sent documents.
class RunRecord {
public:
    explicit RunRecord(Workspace& ws) : mWs(ws) {
        MemTable& local = ws.comparison();
        const int shown = local.isOpen() ? local.recordCount() : 0;
        for (int position = 0; position < shown; ++position) {
            const int row = local.rowIdAt(position);
            if (const SendTo to = TickedSend(local, row); to != SendTo::None)
                mTicked.push_back({row, to == SendTo::Server});
        }
    }

    void sent(int row, bool toServer) {
        const QDateTime at = mWs.now();
        mWs.notes().sends.insert(row, {SendNote::Outcome::Sent, toServer, at});
        const MemTable& local = mWs.comparison();
        mSent.push_back({at, toServer, local.intAt(row, toServer ? kId : kIDSrv),
                         mWs.settings().sDB, local.textAt(row, field(Cmp::Concepto)),
                         local.textAt(row, field(Cmp::Folio))});
    }

    // The ticked rows that did not go are noted; what went joins the history. Returns what
    // the user must hear of a history that could not be kept.
    QString finish() {
        for (const Ticked& t : mTicked) {
            const auto it = mWs.notes().sends.constFind(t.row);
            if (it == mWs.notes().sends.constEnd() || it->outcome != SendNote::Outcome::Sent) {
                mWs.notes().sends.insert(t.row, {SendNote::Outcome::NotSent, t.toServer, {}});
                ++mNotSent;
            }
        }
        if (mSent.empty() || mWs.sentHistoryPath().isEmpty())
            return {};
        return SentHistory(mWs.sentHistoryPath()).record(mSent, mWs.now());
    }

    int notSent() const { return mNotSent; }

private:
    struct Ticked {
        int row;
        bool toServer;
    };
    Workspace& mWs;
    std::vector<Ticked> mTicked;
    std::vector<SentEntry> mSent;
    int mNotSent = 0;
};

void clearTick(MemTable& table, int tick) {
    table.edit();
    table.setBool(tick, false);
    table.post();
}

// The walk over the shown rows in index order, inside an admitted conversation; queue is the
// prepared insert into the replication queue.
void sendTicked(Workspace& ws, Query& queue, Counts& counts, RunRecord& record) {
    MemTable& local = ws.comparison();
    CompanyDatabase& db = ws.db();
    ServerConversation& link = ws.link();
    for (local.first(); !local.eof(); local.next()) {
        // Between two documents: the one before is queued and committed, or answered.
        if (ws.cancel().requested())
            return;
        const SendTo to = TickedSend(local, local.currentRowId());
        if (to == SendTo::Server) {
            StartTransactions(db);
            queue.setParamInt(QStringLiteral("id"), local.asInt(kId));
            queue.execute();
            // Committed before the next row: a later failure leaves this one queued.
            CommitUpdates(db);
            clearTick(local, kSel);
            record.sent(local.currentRowId(), true);
            ++counts.toServer;
        } else if (to == SendTo::Branch) {
            // A cancel lets the answer come for a moment (the row then went, and the walk stops
            // after it); a server that stays silent is not waited on for the read time-out:
            // the request is broken off and the row counts as not sent, as after a time-out.
            const Cancellation::GraceHook stop(&ws.cancel(), kAnswerGraceMs,
                                               [&link] { link.socket().abort(); });
            link.SendCommand(QStringLiteral("INV-ID"), {QString::number(local.asInt(kIDSrv))});
            // A refusal, a time-out, a lost connection and a cancel all end the walk here; this
            // row and the rest keep their ticks.
            if (link.ReadLine() != u"ok")
                return;
            clearTick(local, kSelSrv);
            record.sent(local.currentRowId(), false);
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

SendOutcome RunSend(Workspace& ws) {
    SendOutcome outcome;
    ws.ui().takeFailure();
    auto ended = [&](SendOutcome::End end) {
        outcome.end = end;
        outcome.failure = ws.ui().takeFailure();
        return outcome;
    };
    if (ShowMessageBox(ws.ui(), QStringLiteral("¿Desea enviar los documentos marcados?"),
                       QStringLiteral("Enviar inventarios"),
                       MessageFlags::YesNo | MessageFlags::IconQuestion |
                           MessageFlags::DefaultButton2) != ButtonId::Yes)
        return ended(SendOutcome::End::NotConfirmed);

    if (!ReattachIfLost(ws.db(), ws.status(), ws.ui()))
        return ended(SendOutcome::End::NotRun);
    // Prepared once for the whole walk, on the update transaction that each sent row commits.
    Query queue{ws.db().fbUpdateTrans};
    try {
        // Prepared before anything is touched: a missing queue table ends the command here.
        StartTransactions(ws.db());
        queue.setSql(ReplicationQueueStatement());
        queue.prepare();
    } catch (...) {
        outcome.error = std::current_exception();
        outcome.errorKind = RaisedFailureKind(outcome.error);
        return ended(SendOutcome::End::NotRun);
    }

    Counts counts;
    RunRecord record(ws);
    {
        const FrozenGrid frozen(ws.ui(), ws.comparison());
        ServerConversation& link = ws.link();
        link.socket().clearAbort();
        bool admitted = false;
        {
            // The opening is broken off at once; the walk stops between two documents, or
            // breaks off a request whose answer does not come (below).
            const Cancellation::Hook stop(&ws.cancel(), [&link] { link.socket().abort(); });
            // Neither direction runs without an admitted conversation. A failed connect is
            // silent here; a refused handshake shows the server's answer and closes the socket
            // itself.
            admitted = link.OpenConversation(ws.settings().fServidor, ws.settings().fPuerto,
                                             ServerConversation::OpenStyle::Replication);
        }
        outcome.admitted = admitted;
        if (admitted) {
            try {
                sendTicked(ws, queue, counts, record);
            } catch (...) {
                // No summary: the error goes on to the general handler once the server is told.
                outcome.error = std::current_exception();
                outcome.errorKind = RaisedFailureKind(outcome.error);
            }
            link.EndConversation();
        }
    }
    outcome.historyProblem = record.finish();
    outcome.toServer = counts.toServer;
    outcome.toBranch = counts.toBranch;
    outcome.notSent = record.notSent();
    return ended(ws.cancel().requested() ? SendOutcome::End::Cancelled : SendOutcome::End::Done);
}

void ShowSendOutcome(UserInterface& ui, const SendOutcome& outcome) {
    if (outcome.hasSummary())
        ShowMessageBox(ui, outcome.summary(), kNotice, MessageFlags::IconInformation);
    if (!outcome.historyProblem.isEmpty())
        ShowMessageBox(ui, outcome.historyProblem, kSentHistoryCaption, MessageFlags::IconWarning);
}

void bRepLocalClick(Workspace& ws) {
    // The grid is held from before the walk until after the summary, which shows over the
    // rows as they were.
    ws.comparison().disableControls();
    const SendOutcome outcome = RunSend(ws);
    ShowSendOutcome(ws.ui(), outcome);
    ws.comparison().enableControls();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
}
