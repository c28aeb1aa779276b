#include "recon/Search.h"

#include "config/ConnectionSetup.h"
#include "platform/UserInterface.h"
#include "recon/BackgroundWork.h"
#include "recon/BranchSnapshot.h"
#include "recon/DocumentComparison.h"
#include "recon/RowNotes.h"
#include "recon/SearchTexts.h"
#include "recon/ServerSnapshot.h"
#include "recon/Workspace.h"

void bBuscarClick(Workspace& ws, InventoryPage& page) {
    page.setBuscarEnabled(false);
    // The button comes back on every way out.
    struct Reenable {
        InventoryPage& page;
        ~Reenable() { page.setBuscarEnabled(true); }
    } reenable{page};

    page.setRepLocalEnabled(false);
    ws.notes.clear();
    ws.totSrv = 0;
    if (!ReattachIfLost(ws.db, ws.Status, ws.ui))
        return;
    const QDateTime started = QDateTime::currentDateTime();
    // The first panel shows its own text again on every way out.
    ws.progress.begin();
    struct EndProgress {
        ProgressMeter& meter;
        ~EndProgress() { meter.end(); }
    } endProgress{ws.progress};
    if (!FetchServerDocuments(ws, page))
        return;
    ws.lastSearch = {page.desde(), page.hasta(), started, 0};

    ws.difLoc = 0;
    ws.difSrv = 0;
    ws.ui.setWaitCursor(true);
    MemTable& local = *ws.mLocal;
    local.disableControls();
    int n = 0;
    // As far as the comparison got: all of it, or what it reached before a failure.
    ComparisonCounts counts;
    auto finish = [&] {
        ws.difLoc = counts.difLoc;
        ws.difSrv = counts.difSrv;
        ws.progress.end();
        ws.ui.setWaitCursor(false);
        local.enableControls();
        page.setRepLocalEnabled(true);
        ShowMessageBox(ws.ui, SearchSummary(counts.difLoc, counts.difSrv, n, ws.totSrv),
                       QStringLiteral("Aviso del sistema"), MessageFlags::IconInformation);
    };
    try {
        {
            // The server's rows are ordered on another core while the branch's load: nothing
            // touches mSrv meanwhile, and the wait ends before the comparison reads it (or,
            // on a failure, before the failure is reported).
            BackgroundWork serverOrder;
            if (ws.conServ)
                serverOrder.start([&srv = *ws.mSrv] { srv.prepareOrder(); });
            n = LoadBranchDocuments(ws, page);
            serverOrder.wait();
        }
        ws.lastSearch.branchCount = n;
        CompareDocuments(ws, page, counts);
        NoteSearchedRows(ws);
        ws.Status.setText(0, SearchStatusText(n, ws.totSrv));
        if (local.isOpen()) {
            local.setFiltered(true);
            local.refresh();
            local.first();
        }
    } catch (...) {
        // The counts reached are reported first; the failure's own box follows.
        finish();
        throw;
    }
    finish();
}
