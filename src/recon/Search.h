#pragma once

#include "recon/SearchCounts.h"
#include "recon/SearchRequest.h"
#include "recon/SearchTables.h"
#include "recon/SearchTexts.h"
#include "recon/Workspace.h"
#include "seams/UserInterface.h"

#include <QString>
#include <exception>
#include <memory>

// What a search that got past the server's request built, for the workspace to put in place.
struct SearchResult {
    SearchTables tables;
    Workspace::SearchRecord record;
    SearchCounts counts;
    QString sucursal;
    ViewFlags flags;
    // The comparison ended: the filter goes on over its rows.
    bool compared = false;
    // The first status panel's counts as far as the search got; empty: as it was.
    QString statusText;
};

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
    // Set when the search is Done: what PutSearchInPlace puts in the workspace.
    std::unique_ptr<SearchResult> result;

    bool hasSummary() const { return end == End::Done; }
    QString summary() const;
};

// The search without its closing boxes, on tables of its own: the server's snapshot while the
// branch's rows load on another thread, then the comparison and the notes. It reads nothing the
// window shows and changes nothing of the workspace's tables; PutSearchInPlace does, on the
// caller's thread. Boxes the steps show on the way are shown through ws.ui() in their order; the
// server's failures come first, and a branch load whose server request failed is dropped as if
// it had not run. ws.stopRequest() stops it: see FetchServerDocuments and LoadBranchDocuments; a
// cancel that comes once both are in is too late and the search ends as usual.
SearchOutcome RunSearch(Workspace& ws, const SearchRequest& request);

// Puts what the search built in the workspace: the rows, the notes and the counts of a search
// that is Done, filtered and on their first row once compared; the status panel's text. A search
// that was not requested or was cancelled leaves the rows, notes and counts as they were.
void PutSearchInPlace(Workspace& ws, SearchOutcome& outcome);

// The closing boxes of a search: the summary when due.
void ShowSearchOutcome(UserInterface& ui, const SearchOutcome& outcome);
