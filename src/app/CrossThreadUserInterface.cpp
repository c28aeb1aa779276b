/*
 * Hands calls made on a worker thread over to the window's thread, in two ways. Boxes and the
 * cursor go through run, which holds the worker, while progress is posted and the worker carries
 * on.
 */
#include "app/CrossThreadUserInterface.h"

#include "app/WindowThreadCalls.h"

int CrossThreadUserInterface::messageBox(const QString& text, const QString& caption,
                                         unsigned flags) {
    int answer = 0;
    // The lambda writes answer on this stack, so run must not return before the box has been
    // answered.
    mCalls.run([&] { answer = mTarget.messageBox(text, caption, flags); });
    return answer;
}

void CrossThreadUserInterface::setWaitCursor(bool on) {
    mCalls.run([&] { mTarget.setWaitCursor(on); });
}

void CrossThreadProgress::showProgress(const QString& text, int percent) {
    if (mCalls.onItsThread()) {
        mTarget.showProgress(text, percent);
        return;
    }
    // text and percent are captured by value, since the worker's own may be gone when this runs.
    mCalls.post([this, text, percent] { mTarget.showProgress(text, percent); });
}

void CrossThreadProgress::endProgress() {
    if (mCalls.onItsThread()) {
        mTarget.endProgress();
        return;
    }
    mCalls.post([this] { mTarget.endProgress(); });
}

void CrossThreadProgress::showWaiting(const QString& text) {
    if (mCalls.onItsThread()) {
        mTarget.showWaiting(text);
        return;
    }
    mCalls.post([this, text] { mTarget.showWaiting(text); });
}
