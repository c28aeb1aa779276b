#include "app/WindowThreadCalls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <condition_variable>
#include <memory>

namespace {

QEvent::Type callEventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

WindowThreadCalls::WindowThreadCalls() = default;

// Calls still queued are dropped: a worker waiting in run() for one of them goes on.
WindowThreadCalls::~WindowThreadCalls() = default;

bool WindowThreadCalls::onItsThread() const {
    return QThread::currentThread() == thread();
}

void WindowThreadCalls::post(std::function<void()> call) {
    // Made before the lock is let go, so that the window's thread reads it only after.
    auto* wake = new QEvent(callEventType());
    {
        const std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(call));
    }
    // One event per call: each runs where its event falls among the thread's other events.
    QCoreApplication::postEvent(this, wake);
}

void WindowThreadCalls::run(const std::function<void()>& call) {
    if (onItsThread()) {
        call();
        return;
    }
    std::mutex mutex;
    std::condition_variable gone;
    bool ended = false;
    // Told under the lock when the handed call is destroyed, run or not, so that this frame
    // stays until the telling is over.
    std::shared_ptr<void> ending(nullptr, [&](void*) {
        const std::lock_guard lock(mutex);
        ended = true;
        gone.notify_one();
    });
    post([&call, ending = std::move(ending)] { call(); });
    std::unique_lock lock(mutex);
    gone.wait(lock, [&] { return ended; });
}

bool WindowThreadCalls::event(QEvent* event) {
    std::function<void()> call;
    {
        const std::lock_guard lock(mMutex);
        if (event->type() == callEventType() && !mCalls.empty()) {
            call = std::move(mCalls.front());
            mCalls.pop_front();
        }
    }
    if (!call)
        return QObject::event(event);
    call();
    return true;
}
