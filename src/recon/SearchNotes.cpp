/*
 * Fills in the notes of a finished comparison in two passes: the duplicate keys come first, then
 * each differing row is looked up in the sent history. Trouble with the history is shown in a box,
 * and whatever entries were read are still used.
 */
#include "recon/SearchNotes.h"

#include "recon/SentHistory.h"
#include "recon/Workspace.h"
#include "seams/UserInterface.h"

void NoteSearchedRows(SearchTables& tables, const Workspace& ws) {
    MemTable& local = *tables.comparison;
    if (!local.isOpen())
        return;
    tables.notes.duplicates = FindDuplicateKeys(local, *tables.server, tables.serverReceived);
    if (ws.sentHistoryPath().isEmpty())
        return;
    SentHistory history(ws.sentHistoryPath());
    if (const QString problem = history.load(ws.now()); !problem.isEmpty()) {
        ShowMessageBox(ws.ui(), problem, kSentHistoryCaption, MessageFlags::IconWarning);
        // The search goes on; the box took its wait cursor away.
        ws.ui().setWaitCursor(true);
    }
    if (history.entries().empty())
        return;
    const QString& database = ws.settings().sDB;
    const int rows = local.rowCountAll();
    for (int row = 0; row < rows; ++row) {
        if (local.intAt(row, field(Cmp::FF)) <= Motive::None)
            continue;
        // The send to the server is looked up first and ends the loop, so a row gets one note even
        // when both its ids were sent.
        for (const bool toServer : {true, false}) {
            const int f = field(toServer ? Cmp::id : Cmp::IDSrv);
            if (local.isNullAt(row, f))
                continue;
            if (const auto at = history.lastSent(database, toServer, local.intAt(row, f))) {
                tables.notes.sends.insert(row, {SendNote::Outcome::SentEarlier, toServer, *at});
                break;
            }
        }
    }
}
