#include "platform/Cancellation.h"

void Cancellation::request() {
    // Under the lock: a hook's owner waits here before it lets go of what the hook breaks.
    const std::lock_guard lock(mMutex);
    mRequested.store(true, std::memory_order_release);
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
