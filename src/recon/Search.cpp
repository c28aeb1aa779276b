#include "recon/Search.h"

#include "config/ConnectionSetup.h"
#include "db/FirebirdError.h"
#include "platform/Cancellation.h"
#include "recon/BranchSnapshot.h"
#include "recon/DocumentComparison.h"
#include "recon/SearchNotes.h"
#include "recon/SearchTexts.h"
#include "recon/ServerSnapshot.h"
#include "recon/Workspace.h"

#include <QScopeGuard>
#include <condition_variable>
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

// The branch's rows loading into ws.branchRows() on a thread of their own, while the server is
// asked for its rows. The load waits for begin(): the server's conversation reads the database
// too (the handshake's secret, the branch's settings) on the same attachment, and behind a
// running fetch loop those short reads waited for the whole load. Stopped by the user's cancel,
// or by the search when the server's request failed; never left running.
class BranchLoad {
public:
    BranchLoad(Workspace& ws, QDate desde, QDate hasta, ProgressSink* panel)
        : mGate(panel), mUserStop(&ws.cancel(), [this] { mStop.request(); }) {
        mMeter.setSink(&mGate);
        mMeter.setInterval(ws.progress().interval());
        mMeter.begin();
        mThread = std::thread([this, &ws, desde, hasta] {
            {
                std::unique_lock lock(mBeginMutex);
                mBeginChanged.wait(lock, [this] { return mBegun; });
            }
            try {
                // A load stopped before it began throws here, its result unwanted.
                mCount =
                    LoadBranchDocuments(ws.db(), ws.branchRows(), desde, hasta, mMeter, &mStop);
            } catch (...) {
                mError = std::current_exception();
            }
        });
    }
    ~BranchLoad() { stop(); }
    BranchLoad(const BranchLoad&) = delete;
    BranchLoad& operator=(const BranchLoad&) = delete;

    // The server's conversation has done its reads of the database.
    void begin() {
        {
            const std::lock_guard lock(mBeginMutex);
            mBegun = true;
        }
        mBeginChanged.notify_all();
    }
    // Its result is not wanted: the statement is cancelled and the thread waited for.
    void stop() {
        mStop.request();
        begin();
        join();
    }
    void join() {
        if (mThread.joinable())
            mThread.join();
    }
    void openProgress() { mGate.open(); }
    bool progressShown() { return mGate.shown(); }

    // After join(): the loaded rows become the comparison table's (as far as they got, when the
    // load failed after its query ran), and the load's error is thrown.
    int takeInto(Workspace& ws) {
        ws.takeBranchRows();
        if (mError)
            std::rethrow_exception(mError);
        return mCount;
    }

private:
    Cancellation mStop;
    BranchProgressGate mGate;
    const Cancellation::Hook mUserStop;
    ProgressMeter mMeter;
    std::mutex mBeginMutex;
    std::condition_variable mBeginChanged;
    bool mBegun = false;
    std::thread mThread;
    int mCount = 0;
    std::exception_ptr mError;
};

} // namespace

QString SearchOutcome::summary() const {
    return SearchSummary(counts, branchCount);
}

QString CancelledSearchText() {
    return QStringLiteral("Búsqueda cancelada");
}

SearchOutcome RunSearch(Workspace& ws, InventoryPage& page) {
    SearchOutcome outcome;
    ws.ui().takeFailure();
    auto ended = [&](SearchOutcome::End end) {
        outcome.end = end;
        outcome.failure = ws.ui().takeFailure();
        outcome.counts.serverTotal = ws.counts().serverTotal;
        return outcome;
    };
    page.setBuscarEnabled(false);
    // The button comes back on every way out.
    const auto reenable = qScopeGuard([&page] { page.setBuscarEnabled(true); });

    page.setRepLocalEnabled(false);
    ws.notes().clear();
    ws.clearServerTotal();
    if (!ReattachIfLost(ws.db(), ws.status(), ws.ui()))
        return ended(SearchOutcome::End::NotRequested);
    const QDate desde = page.desde();
    const QDate hasta = page.hasta();
    const QDateTime started = QDateTime::currentDateTime();
    MemTable& local = ws.comparison();
    MemTable& srv = ws.serverTable();
    // The first panel shows its own text again on every way out.
    ws.progress().begin();
    PanelProgress panel(ws.progress());
    BranchLoad branch(ws, desde, hasta, panel.target());
    // Once, on every way out: the panel hears the end if it heard either side's progress.
    const auto endProgress = [&panel, &branch] { panel.finish(branch.progressShown()); };
    const auto endProgressOnExit = qScopeGuard(endProgress);

    auto cancelled = [&] {
        // Neither side of a stopped search is kept: the grid keeps the last search's rows, and
        // no server rows are left to be taken for this one.
        ws.branchRows().close();
        srv.close();
        ws.dropServerTable();
        ws.status().setText(0, CancelledSearchText());
        return ended(SearchOutcome::End::Cancelled);
    };

    bool requested = false;
    try {
        requested = FetchServerDocuments(ws, page, [&branch] { branch.begin(); });
    } catch (...) {
        branch.stop();
        ws.branchRows().close();
        outcome.error = std::current_exception();
        outcome.errorKind = RaisedFailureKind(outcome.error);
        return ended(SearchOutcome::End::NotRequested);
    }
    if (ws.cancel().requested()) {
        branch.stop();
        return cancelled();
    }
    if (!requested) {
        // As if the branch had not been read: its rows and its failure are dropped.
        branch.stop();
        ws.branchRows().close();
        return ended(SearchOutcome::End::NotRequested);
    }
    branch.begin();
    branch.openProgress();
    // The server's order is made here while the branch's rows may still be loading.
    std::exception_ptr orderError;
    try {
        if (ws.serverTableReceived())
            srv.prepareOrder();
    } catch (...) {
        orderError = std::current_exception();
    }
    branch.join();
    if (ws.cancel().requested())
        return cancelled();
    ws.recordSearch(desde, hasta, started);

    ws.ui().setWaitCursor(true);
    local.disableControls();
    int n = 0;
    // As far as the comparison got: all of it, or what it reached before a failure.
    SearchCounts counts;
    try {
        n = branch.takeInto(ws);
        if (orderError)
            std::rethrow_exception(orderError);
        ws.recordBranchCount(n);
        ws.status().setText(0, SearchStatusText(n));
        CompareDocuments(ws, page, counts);
        NoteSearchedRows(ws);
        ws.status().setText(0, SearchStatusText(n, ws.counts().serverTotal));
        if (local.isOpen()) {
            local.setFiltered(true);
            local.refresh();
            local.first();
        }
    } catch (...) {
        // The counts reached are reported first; the failure's own box follows.
        outcome.error = std::current_exception();
        outcome.errorKind = RaisedFailureKind(outcome.error);
    }
    ws.setDifferences(counts);
    endProgress();
    ws.ui().setWaitCursor(false);
    local.enableControls();
    page.setRepLocalEnabled(true);
    outcome.branchCount = n;
    outcome.counts.branchDifferent = counts.branchDifferent;
    outcome.counts.serverDifferent = counts.serverDifferent;
    return ended(SearchOutcome::End::Done);
}

void ShowSearchOutcome(UserInterface& ui, const SearchOutcome& outcome) {
    if (outcome.hasSummary())
        ShowMessageBox(ui, outcome.summary(), QStringLiteral("Aviso del sistema"),
                       MessageFlags::IconInformation);
}

void bBuscarClick(Workspace& ws, InventoryPage& page) {
    const SearchOutcome outcome = RunSearch(ws, page);
    ShowSearchOutcome(ws.ui(), outcome);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
}
