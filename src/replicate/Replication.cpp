#include "replicate/Replication.h"

#include "config/ConnectionSetup.h"
#include "db/FirebirdError.h"
#include "platform/Cancellation.h"
#include "recon/SentHistory.h"
#include "recon/Workspace.h"
#include "replicate/Selection.h"
#include "seams/UserInterface.h"

#include <QScopeGuard>
#include <vector>

namespace {

constexpr int kId = field(Cmp::id);
constexpr int kSel = field(Cmp::Sel);
constexpr int kSelSrv = field(Cmp::SelSrv);
constexpr int kIDSrv = field(Cmp::IDSrv);

// Well inside zelma-cli's grace after Ctrl+C, so that it still says what went.
constexpr int kAnswerGraceMs = 2000;

// The rows that went, and the history of sent documents they join.
class RunRecord {
public:
    RunRecord(Workspace& ws, SendOutcome& outcome) : mWs(ws), mOutcome(outcome) {}

    void sent(const SendItem& item) {
        const QDateTime at = mWs.now();
        mOutcome.sent.push_back({item.row, item.toServer, at});
        mEntries.push_back(
            {at, item.toServer, item.id, mWs.settings().sDB, item.concepto, item.folio});
        ++(item.toServer ? mOutcome.toServer : mOutcome.toBranch);
    }

    // The given rows that did not go are kept aside; what went joins the history, and what
    // the user must hear of a history that could not be kept is noted.
    void finish(const std::vector<SendItem>& rows) {
        // The walk goes along the rows in order and stops at the first that does not go.
        mOutcome.unsent.assign(rows.begin() + std::ptrdiff_t(mOutcome.sent.size()), rows.end());
        mOutcome.notSent = int(mOutcome.unsent.size());
        if (!mEntries.empty() && !mWs.sentHistoryPath().isEmpty())
            mOutcome.historyProblem =
                SentHistory(mWs.sentHistoryPath()).record(mEntries, mWs.now());
    }

private:
    Workspace& mWs;
    SendOutcome& mOutcome;
    std::vector<SentEntry> mEntries;
};

// The walk over the given rows, inside an admitted conversation; queue is the prepared insert
// into the replication queue.
void sendTicked(Workspace& ws, const std::vector<SendItem>& rows, Query& queue, RunRecord& record) {
    CompanyDatabase& db = ws.db();
    ServerConversation& link = ws.link();
    for (const SendItem& item : rows) {
        // Between two documents: the one before is queued and committed, or answered.
        if (ws.stopRequest().requested())
            return;
        if (item.toServer) {
            bool stopped = false;
            {
                const CancelOnStop cancel(db.fbDatabase, &ws.stopRequest());
                try {
                    StartTransactions(db);
                    queue.setParamInt(QStringLiteral("id"), item.id);
                    queue.execute();
                    // Committed before the next row: a later failure leaves this one queued.
                    CommitUpdates(db);
                } catch (const FirebirdError& error) {
                    if (!error.cancelled())
                        throw;
                    stopped = true;
                }
            }
            if (stopped) {
                // Stopped in its insert or its commit: nothing of this row stays queued.
                RollbackUpdates(db);
                return;
            }
        } else {
            // A cancel lets the answer come for a moment (the row then went, and the walk stops
            // after it); a server that stays silent is not waited on for the read time-out:
            // the request is broken off and the row counts as not sent, as after a time-out.
            const Cancellation::GraceHook stop(&ws.stopRequest(), kAnswerGraceMs,
                                               [&link] { link.socket().abort(); });
            link.SendCommand(QStringLiteral("INV-ID"), {QString::number(item.id)});
            // A refusal, a time-out, a lost connection and a cancel all end the walk here; this
            // row and the rest keep their ticks.
            if (link.ReadLine() != u"ok")
                return;
        }
        record.sent(item);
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

std::vector<SendItem> TickedRows(const MemTable& comparison) {
    std::vector<SendItem> rows;
    const int shown = comparison.isOpen() ? comparison.recordCount() : 0;
    for (int position = 0; position < shown; ++position) {
        const int row = comparison.rowIdAt(position);
        const SendTo to = TickedSend(comparison, row);
        if (to == SendTo::None)
            continue;
        const bool toServer = to == SendTo::Server;
        rows.push_back({row, toServer, comparison.intAt(row, toServer ? kId : kIDSrv),
                        comparison.textAt(row, field(Cmp::Concepto)),
                        comparison.textAt(row, field(Cmp::Folio))});
    }
    return rows;
}

SendOutcome RunSend(Workspace& ws, const std::vector<SendItem>& rows) {
    SendOutcome outcome;
    ws.ui().takeFailure();
    auto ended = [&](SendOutcome::End end) {
        outcome.end = end;
        outcome.failure = ws.ui().takeFailure();
        return std::move(outcome);
    };
    if (ShowMessageBox(ws.ui(), QStringLiteral("¿Desea enviar los documentos marcados?"),
                       QStringLiteral("Enviar inventarios"),
                       MessageFlags::YesNo | MessageFlags::IconQuestion |
                           MessageFlags::DefaultButton2) != ButtonId::Yes)
        return ended(SendOutcome::End::NotConfirmed);

    Cancellation& stop = ws.stopRequest();
    RunRecord record(ws, outcome);
    // Stopped before the walk: no row went, and every one is told as not sent.
    auto stoppedBeforeTheWalk = [&] {
        record.finish(rows);
        return ended(SendOutcome::End::Cancelled);
    };
    if (!ReattachIfLost(ws.db(), ws.status(), ws.ui(), &stop))
        return stop.requested() ? stoppedBeforeTheWalk() : ended(SendOutcome::End::NotRun);
    // Prepared once for the whole walk, on the update transaction that each sent row commits.
    Query queue{ws.db().fbUpdateTrans};
    std::exception_ptr failed;
    try {
        const CancelOnStop cancel(ws.db().fbDatabase, &stop);
        // Prepared before anything is touched: a missing queue table ends the command here.
        StartTransactions(ws.db());
        queue.setSql(ReplicationQueueStatement());
        queue.prepare();
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        if (stop.requested() && RaisedByCancel(failed))
            return stoppedBeforeTheWalk();
        outcome.error = failed;
        outcome.errorKind = RaisedFailureKind(failed);
        return ended(SendOutcome::End::NotRun);
    }

    {
        ws.ui().setWaitCursor(true);
        const auto normalCursor = qScopeGuard([&ws] { ws.ui().setWaitCursor(false); });
        ServerConversation& link = ws.link();
        link.socket().clearAbort();
        bool admitted = false;
        {
            // The opening is broken off at once; the walk stops between two documents, or
            // breaks off a request whose answer does not come (below).
            const Cancellation::Hook breakOff(&stop, [&link] { link.socket().abort(); });
            // Neither direction runs without an admitted conversation. A failed connect is
            // silent here; a refused handshake shows the server's answer and closes the socket
            // itself.
            admitted = link.OpenConversation(ws.settings().fServidor, ws.settings().fPuerto,
                                             ServerConversation::OpenStyle::Replication);
        }
        outcome.admitted = admitted;
        if (admitted) {
            try {
                sendTicked(ws, rows, queue, record);
            } catch (...) {
                // No summary: the error goes on to the general handler once the server is told.
                outcome.error = std::current_exception();
                outcome.errorKind = RaisedFailureKind(outcome.error);
            }
            link.EndConversation();
        }
    }
    record.finish(rows);
    return ended(stop.requested() ? SendOutcome::End::Cancelled : SendOutcome::End::Done);
}

void PutSendInPlace(Workspace& ws, const SendOutcome& outcome) {
    MemTable& local = ws.comparison();
    for (const SendOutcome::SentRow& sent : outcome.sent) {
        local.editRow(sent.row);
        local.setBool(sent.toServer ? kSel : kSelSrv, false);
        local.post();
        ws.notes().sends.insert(sent.row, {SendNote::Outcome::Sent, sent.toServer, sent.at});
    }
    for (const SendItem& item : outcome.unsent)
        ws.notes().sends.insert(item.row, {SendNote::Outcome::NotSent, item.toServer, {}});
}

void ShowSendOutcome(UserInterface& ui, const SendOutcome& outcome) {
    if (outcome.hasSummary())
        ShowMessageBox(ui, outcome.summary(), NoticeCaption(), MessageFlags::IconInformation);
    if (!outcome.historyProblem.isEmpty())
        ShowMessageBox(ui, outcome.historyProblem, kSentHistoryCaption, MessageFlags::IconWarning);
}
