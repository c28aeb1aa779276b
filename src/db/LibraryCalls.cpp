#include "db/LibraryCalls.h"

#include "db/Database.h"
#include "db/FirebirdClient.h"
#include "platform/StopRequest.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool closed = false;

    std::mutex attachmentsMutex;
    std::vector<Firebird::IAttachment*> attachments;
};

// Never destroyed: threads may still pass it while the process unwinds its statics.
Gate& gate() {
    static Gate* const instance = new Gate;
    return *instance;
}

thread_local int tDepth = 0;

} // namespace

LibraryCall::LibraryCall() {
    if (tDepth++ > 0)
        return;
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    g.changed.wait(lock, [&] { return !g.closed; });
    ++g.inside;
}

LibraryCall::~LibraryCall() {
    if (--tDepth > 0)
        return;
    Gate& g = gate();
    {
        const std::lock_guard lock(g.mutex);
        --g.inside;
    }
    g.changed.notify_all();
}

void RememberAttachment(Firebird::IAttachment* attachment) {
    Gate& g = gate();
    const std::lock_guard lock(g.attachmentsMutex);
    g.attachments.push_back(attachment);
}

void ForgetAttachment(Firebird::IAttachment* attachment) {
    Gate& g = gate();
    const std::lock_guard lock(g.attachmentsMutex);
    std::erase(g.attachments, attachment);
}

bool LeaveDatabaseLibrary(std::chrono::milliseconds wait) {
    Gate& g = gate();
    // This thread's own calls below pass the closed gate.
    ++tDepth;
    bool busy = false;
    {
        const std::lock_guard lock(g.mutex);
        g.closed = true;
        busy = g.inside > 0;
    }
    if (busy) {
        // A connection being detached has been forgotten first, so none is used after its end.
        const std::lock_guard lock(g.attachmentsMutex);
        for (Firebird::IAttachment* attachment : g.attachments) {
            try {
                FirebirdCall([&](Firebird::ThrowStatusWrapper* status) {
                    attachment->cancelOperation(status, fb_cancel_raise);
                });
            } catch (const FirebirdError&) {
                // Nothing was running on it.
            }
        }
    }
    {
        std::unique_lock lock(g.mutex);
        if (!g.changed.wait_for(lock, wait, [&] { return g.inside == 0; }))
            return false;
    }
    ShutDownDatabaseLibrary();
    return true;
}

namespace {

// The client library puts its own stop handler in (SIGINT and SIGTERM; on Windows the console's)
// inside its first attach, once, and that handler only shuts the library down: a request that
// came during the program's first attach shut the engine down under it, and the program died of
// a segmentation fault. An attach to no database, which fails at once, has the library do it
// now, before the program's own handler goes in; the requests are held until then.
void settleLibraryStopHandler() {
    try {
        const FirebirdClient& client = FirebirdClient::get();
        FirebirdCall([&](Firebird::ThrowStatusWrapper* status) {
            if (Firebird::IAttachment* none =
                    client.provider->attachDatabase(status, "", 0, nullptr))
                none->detach(status);
        });
    } catch (...) {
        // Expected: there is no such database. A library that does not load is reported by the
        // program's first connection.
    }
}

} // namespace

void EndOnStopRequestOutsideDatabase() {
    HoldingStopRequests([] {
        settleLibraryStopHandler();
        // Past the wait the program ends anyway: a call that a cancel does not bring back
        // within it is stuck, and a program that ignores its stop is no better.
        EndOnStopRequest([] { LeaveDatabaseLibrary(); });
    });
}

void WindDownOnStopRequestOutsideDatabase(std::function<void()> onStop, int graceMs) {
    HoldingStopRequests([&] {
        settleLibraryStopHandler();
        WindDownOnStopRequest(std::move(onStop), graceMs, [] { LeaveDatabaseLibrary(); });
    });
}
