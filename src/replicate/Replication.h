#pragma once

#include "seams/UserInterface.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>
#include <vector>

class MemTable;
class Workspace;

// The queue statement of a branch document: table 1012 (inventory documents), update.
QStringList ReplicationQueueStatement();

// "un documento" for one, otherwise the number followed by " documentos".
QString DocumentCountText(int count);
// The closing summary of a run: documents queued for the server, documents asked of it.
QString ReplicationSummary(int toServer, int toBranch);

// A shown, ticked row whose document a run is to send: queued for the server (toServer), or
// asked of it. id is the document's id on its own side.
struct SendItem {
    int row = -1;
    bool toServer = true;
    int id = 0;
    QString concepto;
    QString folio;
};
// The shown rows of the comparison table that a run sends, in view order.
std::vector<SendItem> TickedRows(const MemTable& comparison);

// What a replication run came to, for the front ends to tell.
struct SendOutcome {
    enum class End {
        NotConfirmed, // the user did not answer Yes: nothing happened
        NotRun,       // the database could not be reached again, or the statement not prepared
        Done,         // the walk ended, at its end or at a refusal; the summary is due
        Cancelled,    // the user stopped it between two documents; the summary is due
    };
    End end = End::NotConfirmed;
    int toServer = 0; // documents queued for the server
    int toBranch = 0; // documents the server accepted to send
    int notSent = 0;  // shown, ticked rows with a document on their side that did not go
    // Which rows went, when, in the walk's order; and the ticked rows that did not go.
    struct SentRow {
        int row;
        bool toServer;
        QDateTime at;
    };
    std::vector<SentRow> sent;
    std::vector<SendItem> unsent;
    bool admitted = false; // the server admitted the run's conversation
    // The first failure a box told of, or the unreachable server, which no box tells of.
    Failure failure;
    // What the user must hear of a history of sent documents that could not be kept.
    QString historyProblem;
    // A database or table error that ended the walk (no summary then), or one before it.
    std::exception_ptr error;
    FailureKind errorKind = FailureKind::None;

    bool hasSummary() const { return (end == End::Done || end == End::Cancelled) && !error; }
    QString summary() const { return ReplicationSummary(toServer, toBranch); }
};

// "Replicar los documentos" without its closing boxes: after the user confirms, walks the rows
// given inside one server conversation. A row for the server is queued in exp_sync_id and
// committed on its own; a row for the branch is requested with "INV-ID", and any answer but "ok"
// ends the walk. A database or table error ends the walk after the conversation is closed. The
// run reads and changes no table: PutSendInPlace clears the ticks of what went and notes every
// ticked row. ws.stopRequest() closes a connection being opened at once, and stops the walk before
// the next document.
SendOutcome RunSend(Workspace& ws, const std::vector<SendItem>& rows);

// The run's result in the comparison table and its notes: each row that went has its tick
// cleared and is noted as sent; each ticked row that did not go, as not sent.
void PutSendInPlace(Workspace& ws, const SendOutcome& outcome);

// The closing boxes of a run: the summary when due, then a history that could not be kept.
void ShowSendOutcome(UserInterface& ui, const SendOutcome& outcome);
