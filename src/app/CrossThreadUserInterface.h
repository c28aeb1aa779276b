#pragma once

#include "seams/Progress.h"
#include "seams/UserInterface.h"

class QObject;

// The window's user interface for commands that run on a worker thread: a box or the cursor
// asked for from another thread is shown on the window's thread, and the worker waits there
// until the box is answered. Asked for on the window's thread, it is shown at once.
class CrossThreadUserInterface : public UserInterface {
public:
    // context lives on the window's thread; target shows the boxes.
    CrossThreadUserInterface(QObject* context, UserInterface& target)
        : mContext(context), mTarget(target) {}

    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    void setWaitCursor(bool on) override;

private:
    QObject* mContext;
    UserInterface& mTarget;
};

// Progress reported on a worker thread, shown by the window's thread in the order reported;
// the worker does not wait for it.
class CrossThreadProgress : public ProgressSink {
public:
    CrossThreadProgress(QObject* context, ProgressSink& target)
        : mContext(context), mTarget(target) {}

    void showProgress(const QString& text, int percent) override;
    void endProgress() override;
    void showWaiting(const QString& text) override;

private:
    QObject* mContext;
    ProgressSink& mTarget;
};
