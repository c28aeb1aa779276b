#include "app/CommandRunner.h"

#include "app/WindowThreadCalls.h"

#include "platform/Cancellation.h"
#include "seams/Error.h"
#include "seams/UserInterface.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <exception>
#include <thread>

QString CommandRunner::errorCaption() {
    return QStringLiteral("Zelma");
}

void CommandRunner::run(const std::function<void()>& command) const {
    try {
        command();
    } catch (const ZelmaError& e) {
        ShowMessageBox(mUi, e.message(), errorCaption(), MessageFlags::IconError);
    } catch (const std::exception& e) {
        ShowMessageBox(mUi, QString::fromLocal8Bit(e.what()), errorCaption(),
                       MessageFlags::IconError);
    }
}

void CommandRunner::runOffWindowThread(const std::function<void()>& work) {
    mStop.reset();
    mBusy = true;
    mBusyChanged(true);
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        // Queued after every report and status text the command posted on its way.
        mCalls.post([&loop] { loop.quit(); });
    });
    loop.exec();
    // The application is ending under the command: stop it, still answering what it asks.
    while (!done) {
        mStop.request();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    worker.join();
    // What the worker posted last (the progress's end) is shown before anything follows.
    QCoreApplication::sendPostedEvents(&mCalls);
    mBusy = false;
    mBusyChanged(false);
    if (failure)
        std::rethrow_exception(failure);
}

bool CommandRunner::cancel() {
    if (!mBusy)
        return false;
    mStop.request();
    return true;
}

bool CommandRunner::mayClose() {
    if (!mBusy)
        return true;
    mCloseWhenDone = true;
    cancel();
    return false;
}
