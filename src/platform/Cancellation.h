#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// A request to stop a running command, made from another thread (the window's "Cancelar", a
// stop signal of the command line). The command looks at it between its steps; a step that
// blocks (a connect, a read, a database statement) registers how to break its wait while it
// runs, and the request breaks it at once.
class Cancellation {
public:
    Cancellation() = default;
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    bool requested() const { return mRequested.load(std::memory_order_acquire); }
    // Safe from any thread; the waits registered now are broken on the caller's thread, by
    // the first request only.
    void request();
    // A new command starts unrequested.
    void reset() { mRequested.store(false, std::memory_order_release); }

    // Breaks one blocking step's wait while the step runs; a request made before it was
    // registered breaks it at once. Once the hook is gone, the request no longer reaches it.
    class Hook {
    public:
        Hook(Cancellation* cancellation, std::function<void()> interrupt);
        ~Hook();
        Hook(const Hook&) = delete;
        Hook& operator=(const Hook&) = delete;

    private:
        Cancellation* mCancellation;
        int mId = -1;
    };

    // As Hook, but the wait is broken only if the step has not ended within graceMs of the
    // request: for a step whose end is worth waiting a little for (a request the server is
    // answering), not for as long as it might take.
    class GraceHook {
    public:
        GraceHook(Cancellation* cancellation, int graceMs, std::function<void()> interrupt);
        ~GraceHook();
        GraceHook(const GraceHook&) = delete;
        GraceHook& operator=(const GraceHook&) = delete;

    private:
        struct State;
        std::shared_ptr<State> mState;
        Hook mHook;
    };

private:
    std::atomic<bool> mRequested{false};
    std::mutex mMutex;
    std::map<int, std::function<void()>> mHooks;
    int mNextId = 0;
};
