#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

// Calls that worker threads hand to the thread this object lives on (the window's), run there
// in the order handed. The calls pass under a mutex of ours rather than inside Qt's queued
// calls: what orders a worker's writes before the window thread's reads is then visible to
// ThreadSanitizer, which does not see Qt's own locks (Qt is not built with it).
class WindowThreadCalls : public QObject {
public:
    // Lives on the thread that makes it.
    WindowThreadCalls();
    ~WindowThreadCalls() override;
    WindowThreadCalls(const WindowThreadCalls&) = delete;
    WindowThreadCalls& operator=(const WindowThreadCalls&) = delete;

    bool onItsThread() const;
    // Runs the call on its thread after every call handed before it; returns at once.
    void post(std::function<void()> call);
    // Runs the call on its thread and waits until it has run; at once when already there. A
    // call dropped unrun, with this object, ends the wait too.
    void run(const std::function<void()>& call);

protected:
    bool event(QEvent* event) override;

private:
    std::mutex mMutex;
    std::deque<std::function<void()>> mCalls;
};
