#include "platform/Cancellation.h"

#include <chrono>
#include <condition_variable>
#include <thread>

void Cancellation::request() {
    // Under the lock: a hook's owner waits here before it lets go of what the hook breaks.
    const std::lock_guard lock(mMutex);
    // Each wait is broken once: a repeated request (the button pressed again, a stop loop)
    // reaches no hook, and hooks made after the first break at once by themselves.
    if (mRequested.exchange(true, std::memory_order_acq_rel))
        return;
    for (auto& [id, interrupt] : mHooks)
        interrupt();
}

Cancellation::Hook::Hook(Cancellation* cancellation, std::function<void()> interrupt)
    : mCancellation(cancellation) {
    if (!mCancellation)
        return;
    const std::lock_guard lock(mCancellation->mMutex);
    if (mCancellation->requested()) {
        interrupt();
        return;
    }
    mId = mCancellation->mNextId++;
    mCancellation->mHooks.emplace(mId, std::move(interrupt));
}

Cancellation::Hook::~Hook() {
    if (!mCancellation || mId < 0)
        return;
    const std::lock_guard lock(mCancellation->mMutex);
    mCancellation->mHooks.erase(mId);
}

struct Cancellation::GraceHook::State {
    explicit State(std::function<void()> i) : interrupt(std::move(i)) {}
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::function<void()> interrupt;
};

Cancellation::GraceHook::GraceHook(Cancellation* cancellation, int graceMs,
                                   std::function<void()> interrupt)
    : mState(std::make_shared<State>(std::move(interrupt))),
      mHook(cancellation, [state = mState, graceMs] {
          // The request must not wait here: the grace runs on a thread of its own, which
          // holds the state, so that the step may end (and its owner go) in the meantime.
          std::thread([state, graceMs] {
              std::unique_lock lock(state->mutex);
              if (!state->ended.wait_for(lock, std::chrono::milliseconds(graceMs),
                                         [&] { return state->done; }))
                  state->interrupt();
          }).detach();
      }) {}

Cancellation::GraceHook::~GraceHook() {
    {
        const std::lock_guard lock(mState->mutex);
        mState->done = true;
    }
    mState->ended.notify_all();
}
