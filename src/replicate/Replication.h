#pragma once

#include "seams/UserInterface.h"

#include <QString>
#include <QStringList>
#include <exception>

class Workspace;

// The queue statement of a branch document: table 1012 (inventory documents), update.
QStringList ReplicationQueueStatement();

// "un documento" for one, otherwise the number followed by " documentos".
QString DocumentCountText(int count);
// The closing summary of a run: documents queued for the server, documents asked of it.
QString ReplicationSummary(int toServer, int toBranch);

// What a replication run came to, for the front ends to tell.
struct SendOutcome {
    enum class End {
        NotConfirmed, // the user did not answer Yes: nothing happened
        NotRun,       // the database could not be reached again, or the statement not prepared
        Done,         // the walk ended, at its end or at a refusal; the summary is due
        Cancelled,    // the user stopped it between two documents; the summary is due
    };
    End end = End::NotConfirmed;
    int toServer = 0;      // documents queued for the server
    int toBranch = 0;      // documents the server accepted to send
    int notSent = 0;       // shown, ticked rows with a document on their side that did not go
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
// the view shows inside one server conversation. A branch-ticked row with a branch document is
// queued in exp_sync_id and committed on its own; a server-ticked row with a server id is
// requested with "INV-ID", and any answer but "ok" ends the walk. Each handled row's tick is
// cleared. A database or table error ends the walk after the conversation is closed and the
// grid and cursor restored. ws.cancel() closes a connection being opened at once, and stops the
// walk before the next document.
SendOutcome RunSend(Workspace& ws);

// The closing boxes of a run: the summary when due, then a history that could not be kept.
void ShowSendOutcome(UserInterface& ui, const SendOutcome& outcome);

// The button's handler: RunSend, its boxes, and the error it met rethrown for the general
// handler.
void bRepLocalClick(Workspace& ws);
