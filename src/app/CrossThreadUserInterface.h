#pragma once

#include "seams/Progress.h"
#include "seams/UserInterface.h"

class WindowThreadCalls;

// The window's user interface for commands that run on a worker thread: a box or the cursor
// asked for from another thread is shown on the window's thread, and the worker waits there
// until the box is answered. Asked for on the window's thread, it is shown at once.
class CrossThreadUserInterface : public UserInterface {
public:
    // calls lives on the window's thread; target shows the boxes.
    CrossThreadUserInterface(WindowThreadCalls& calls, UserInterface& target)
        : mCalls(calls), mTarget(target) {}

    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    void setWaitCursor(bool on) override;

private:
    WindowThreadCalls& mCalls;
    UserInterface& mTarget;
};

// Progress reported on a worker thread, shown by the window's thread in the order reported;
// the worker does not wait for it.
class CrossThreadProgress : public ProgressSink {
public:
    CrossThreadProgress(WindowThreadCalls& calls, ProgressSink& target)
        : mCalls(calls), mTarget(target) {}

    void showProgress(const QString& text, int percent) override;
    void endProgress() override;
    void showWaiting(const QString& text) override;

private:
    WindowThreadCalls& mCalls;
    ProgressSink& mTarget;
};
