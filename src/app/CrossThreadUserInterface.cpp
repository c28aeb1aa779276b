#include "app/CrossThreadUserInterface.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace {

bool onThreadOf(const QObject* context) {
    return QThread::currentThread() == context->thread();
}

// Runs the call on the context's thread and waits for it there.
template <typename Call> void onWindowThread(QObject* context, Call&& call) {
    if (onThreadOf(context))
        call();
    else
        QMetaObject::invokeMethod(context, std::forward<Call>(call), Qt::BlockingQueuedConnection);
}

} // namespace

int CrossThreadUserInterface::messageBox(const QString& text, const QString& caption,
                                         unsigned flags) {
    int answer = 0;
    onWindowThread(mContext, [&] { answer = mTarget.messageBox(text, caption, flags); });
    return answer;
}

void CrossThreadUserInterface::setWaitCursor(bool on) {
    onWindowThread(mContext, [&] { mTarget.setWaitCursor(on); });
}

void CrossThreadProgress::showProgress(const QString& text, int percent) {
    if (onThreadOf(mContext)) {
        mTarget.showProgress(text, percent);
        return;
    }
    QMetaObject::invokeMethod(
        mContext, [this, text, percent] { mTarget.showProgress(text, percent); },
        Qt::QueuedConnection);
}

void CrossThreadProgress::endProgress() {
    if (onThreadOf(mContext)) {
        mTarget.endProgress();
        return;
    }
    QMetaObject::invokeMethod(
        mContext, [this] { mTarget.endProgress(); }, Qt::QueuedConnection);
}

void CrossThreadProgress::showWaiting(const QString& text) {
    if (onThreadOf(mContext)) {
        mTarget.showWaiting(text);
        return;
    }
    QMetaObject::invokeMethod(
        mContext, [this, text] { mTarget.showWaiting(text); }, Qt::QueuedConnection);
}
