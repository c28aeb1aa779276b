#pragma once

#include <QString>
#include <QStringList>

class Workspace;

// The queue statement of a branch document: table 1012 (inventory documents), update.
QStringList ReplicationQueueStatement();

// "un documento" for one, otherwise the number followed by " documentos".
QString DocumentCountText(int count);
// The closing summary of a run: documents queued for the server, documents asked of it.
QString ReplicationSummary(int toServer, int toBranch);

// "Replicar los documentos": after the user confirms, walks the rows the view shows inside one
// server conversation. A branch-ticked row with a branch document is queued in exp_sync_id and
// committed on its own; a server-ticked row with a server id is requested with "INV-ID", and
// any answer but "ok" ends the walk. Each handled row's tick is cleared. The summary follows,
// unless a database or table error ended the walk: that error is rethrown for the window's
// general handler, after the conversation is closed and the grid and cursor restored.
void bRepLocalClick(Workspace& ws);
