#include "recon/Search.h"

#include "config/ConnectionSetup.h"
#include "db/FirebirdError.h"
#include "platform/Cancellation.h"
#include "recon/BranchSnapshot.h"
#include "recon/DifferenceView.h"
#include "recon/DocumentComparison.h"
#include "recon/SearchNotes.h"
#include "recon/SearchTexts.h"
#include "recon/ServerSnapshot.h"

#include <QScopeGuard>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The branch's progress reaches the panel after the server's has ended, so that the two do not
// take turns on it: the reports made meanwhile are held and then told in their order, and the
// panel goes through the stages as it did when the branch was read after the server.
class BranchProgressGate : public ProgressSink {
public:
    explicit BranchProgressGate(ProgressSink* sink) : mSink(sink) {}
    void open() {
        const std::lock_guard lock(mMutex);
        mOpen = true;
        if (!mSink)
            return;
        for (const auto& [text, percent] : mHeld)
            mSink->showProgress(text, percent);
        mShown = mShown || !mHeld.empty();
        mHeld.clear();
    }
    void showProgress(const QString& text, int percent) override {
        const std::lock_guard lock(mMutex);
        if (!mSink)
            return;
        if (!mOpen) {
            mHeld.emplace_back(text, percent);
            return;
        }
        mSink->showProgress(text, percent);
        mShown = true;
    }
    // The search ends the panel's progress itself.
    void endProgress() override {}
    bool shown() {
        const std::lock_guard lock(mMutex);
        return mShown;
    }

private:
    std::mutex mMutex;
    ProgressSink* mSink;
    std::vector<std::pair<QString, int>> mHeld;
    bool mOpen = false;
    bool mShown = false;
};

// The panel's side of a search's progress: the meter of the search's own thread reports through
// it, the branch's thread beside it (BranchProgressGate), and the panel hears the end once.
class PanelProgress : public ProgressSink {
public:
    explicit PanelProgress(ProgressMeter& meter) : mMeter(meter), mSink(meter.sink()) {
        // Without a sink the meter stays silent and costs nothing.
        if (mSink)
            mMeter.setSink(this);
    }
    ~PanelProgress() override { mMeter.setSink(mSink); }
    PanelProgress(const PanelProgress&) = delete;
    PanelProgress& operator=(const PanelProgress&) = delete;

    ProgressSink* target() const { return mSink; }
    void showProgress(const QString& text, int percent) override {
        mShown = true;
        mSink->showProgress(text, percent);
    }
    void showWaiting(const QString& text) override {
        mShown = true;
        mSink->showWaiting(text);
    }
    // Told by finish(), once for both threads.
    void endProgress() override {}
    void finish(bool branchShown) {
        if (std::exchange(mFinished, true))
            return;
        mMeter.end();
        if ((mShown || branchShown) && mSink)
            mSink->endProgress();
    }

private:
    ProgressMeter& mMeter;
    ProgressSink* mSink;
    bool mShown = false;
    bool mFinished = false;
};

// The branch's rows loading into a table of the search on a thread of their own, while the
// server is asked for its rows. Stopped by the user's cancel, or by the search when the
// server's request failed; never left running.
class BranchLoad {
public:
    BranchLoad(Workspace& ws, const SearchRequest& request, MemTable& into, ProgressSink* panel)
        : mGate(panel), mUserStop(&ws.stopRequest(), [this] { mStop.request(); }) {
        mMeter.setSink(&mGate);
        mMeter.setInterval(ws.progress().interval());
        mMeter.begin();
        mThread = std::thread([this, &ws, &into, desde = request.desde, hasta = request.hasta] {
            try {
                mCount = LoadBranchDocuments(ws.db(), into, desde, hasta, mMeter, &mStop);
            } catch (...) {
                mError = std::current_exception();
            }
        });
    }
    ~BranchLoad() { stop(); }
    BranchLoad(const BranchLoad&) = delete;
    BranchLoad& operator=(const BranchLoad&) = delete;

    // Its result is not wanted: the statement is cancelled and the thread waited for.
    void stop() {
        mStop.request();
        join();
    }
    void join() {
        if (mThread.joinable())
            mThread.join();
    }
    void openProgress() { mGate.open(); }
    bool progressShown() { return mGate.shown(); }

    // After join(): the count loaded, or the load's error thrown. The rows are in the table,
    // as far as they got when the load failed after its query ran.
    int count() const {
        if (mError)
            std::rethrow_exception(mError);
        return mCount;
    }

private:
    Cancellation mStop;
    BranchProgressGate mGate;
    const Cancellation::Hook mUserStop;
    ProgressMeter mMeter;
    std::thread mThread;
    int mCount = 0;
    std::exception_ptr mError;
};

} // namespace

QString SearchOutcome::summary() const {
    return SearchSummary(counts, branchCount);
}

SearchOutcome RunSearch(Workspace& ws, const SearchRequest& request) {
    SearchOutcome outcome;
    ws.ui().takeFailure();
    auto ended = [&](SearchOutcome::End end) {
        outcome.end = end;
        outcome.failure = ws.ui().takeFailure();
        return std::move(outcome);
    };
    Cancellation& stop = ws.stopRequest();
    if (!ReattachIfLost(ws.db(), ws.status(), ws.ui(), &stop))
        return ended(stop.requested() ? SearchOutcome::End::Cancelled
                                      : SearchOutcome::End::NotRequested);
    auto result = std::make_unique<SearchResult>();
    result->record = {request.desde, request.hasta, QDateTime::currentDateTime(), 0};
    result->flags = request.flags;
    SearchTables& tables = result->tables;
    // Read first, so that the conversation and the branch's load never wait for each other on
    // the database.
    const ServerRequestInputs inputs = ReadServerRequestInputs(ws.db(), &stop);
    // A cancelled read reads as unset: nothing of it may reach the server.
    if (stop.requested())
        return ended(SearchOutcome::End::Cancelled);
    // The first panel shows its own text again on every way out.
    ws.progress().begin();
    PanelProgress panel(ws.progress());
    BranchLoad branch(ws, request, *tables.comparison, panel.target());
    // Once, on every way out: the panel hears the end if it heard either side's progress.
    const auto endProgress = [&panel, &branch] { panel.finish(branch.progressShown()); };
    const auto endProgressOnExit = qScopeGuard(endProgress);

    bool requested = false;
    try {
        requested = FetchServerDocuments(ws, request, inputs, tables);
    } catch (...) {
        branch.stop();
        outcome.error = std::current_exception();
        outcome.errorKind = RaisedFailureKind(outcome.error);
        return ended(SearchOutcome::End::NotRequested);
    }
    if (stop.requested()) {
        branch.stop();
        return ended(SearchOutcome::End::Cancelled);
    }
    if (!requested) {
        // As if the branch had not been read: its rows and its failure are dropped.
        branch.stop();
        return ended(SearchOutcome::End::NotRequested);
    }
    // The hourglass covers the branch's load and the comparison, on every way out from here.
    ws.ui().setWaitCursor(true);
    const auto normalCursor = qScopeGuard([&ws] { ws.ui().setWaitCursor(false); });
    branch.openProgress();
    // The server's order is made here while the branch's rows may still be loading.
    std::exception_ptr orderError;
    try {
        if (tables.serverReceived)
            tables.server->prepareOrder();
    } catch (...) {
        orderError = std::current_exception();
    }
    branch.join();
    if (stop.requested())
        return ended(SearchOutcome::End::Cancelled);

    const int serverTotal = tables.serverReceived ? tables.server->recordCount() : 0;
    int n = 0;
    // As far as the comparison got: all of it, or what it reached before a failure.
    SearchCounts counts;
    try {
        n = branch.count();
        if (orderError)
            std::rethrow_exception(orderError);
        result->record.branchCount = n;
        result->statusText = SearchStatusText(n);
        CompareDocuments(tables, request.decimales, ws.progress(), counts);
        NoteSearchedRows(tables, ws);
        // The view is filtered here, off the window's thread, with the flags the window takes.
        AttachDifferenceView(*tables.comparison, *tables.server, result->flags);
        tables.comparison->setFiltered(true);
        result->statusText = SearchStatusText(n, serverTotal);
        result->compared = true;
    } catch (...) {
        // The counts reached are reported first; the failure's own box follows.
        outcome.error = std::current_exception();
        outcome.errorKind = RaisedFailureKind(outcome.error);
    }
    counts.serverTotal = serverTotal;
    endProgress();
    outcome.branchCount = n;
    outcome.counts = counts;
    result->counts = counts;
    result->sucursal = inputs.sucursal;
    outcome.result = std::move(result);
    return ended(SearchOutcome::End::Done);
}

void PutSearchInPlace(Workspace& ws, SearchOutcome& outcome) {
    if (outcome.end == SearchOutcome::End::Cancelled)
        ws.status().setText(0, CancelledSearchText());
    if (!outcome.result)
        return;
    SearchResult& result = *outcome.result;
    ws.takeSearch(result.tables, result.record, result.counts, result.sucursal);
    ws.flags() = result.flags;
    MemTable& local = ws.comparison();
    if (result.compared && local.isOpen())
        local.first();
    if (!result.statusText.isEmpty())
        ws.status().setText(0, result.statusText);
    outcome.result.reset();
}

void ShowSearchOutcome(UserInterface& ui, const SearchOutcome& outcome) {
    if (outcome.hasSummary())
        ShowMessageBox(ui, outcome.summary(), NoticeCaption(), MessageFlags::IconInformation);
}
