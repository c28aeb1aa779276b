#pragma once

#include "recon/SearchCounts.h"
#include "seams/UserInterface.h"

#include <QString>
#include <exception>

class InventoryPage;
class Workspace;

// What a search came to, for the front ends to tell: the window's boxes, the command line's
// report and exit status.
struct SearchOutcome {
    enum class End {
        NotRequested, // the server's request was not made; its own failures were shown
        Done,         // the summary is due, perhaps followed by the error below
        Cancelled,    // stopped by the user: no summary
    };
    End end = End::NotRequested;
    int branchCount = 0; // branch documents loaded; 0 when the load did not end
    // The differences are counted only by a search that got to the comparison.
    SearchCounts counts;
    // The first failure a box told of while the command ran.
    Failure failure;
    // A failure raised after the server's request, reported after the summary; errorKind says
    // whether the company database raised it.
    std::exception_ptr error;
    FailureKind errorKind = FailureKind::None;

    bool hasSummary() const { return end == End::Done; }
    QString summary() const;
};

// The status panel's text after a cancelled search.
QString CancelledSearchText();

// The search without its closing boxes: the server's snapshot while the branch's rows load on
// another thread, then the comparison and the filtered view. Boxes the steps show on the way
// are shown through ws.ui() in their order; the server's failures come first, and a branch load
// whose server request failed is dropped as if it had not run. Its counts are also left in
// the workspace (Workspace::counts) for the reports. ws.cancel() stops it: see
// FetchServerDocuments and LoadBranchDocuments; a cancel that comes once both are in is too
// late and the search ends as usual.
SearchOutcome RunSearch(Workspace& ws, InventoryPage& page);

// The closing boxes of a search: the summary when due.
void ShowSearchOutcome(UserInterface& ui, const SearchOutcome& outcome);

// "Buscar": RunSearch, its summary, and the error it met rethrown for the general handler.
void bBuscarClick(Workspace& ws, InventoryPage& page);
