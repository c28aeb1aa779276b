#pragma once

#include <QString>
#include <functional>

class Cancellation;
class UserInterface;
class WindowThreadCalls;

// How the window runs its commands: a long one on a worker thread while the window's events go
// on, one at a time, with its stop request, a close asked for meanwhile, and the box of an
// error that escapes a command.
class CommandRunner {
public:
    // ui shows the error boxes; stop is what a running command listens to; busyChanged switches
    // the window's controls; calls takes what the worker hands to the window's thread.
    CommandRunner(UserInterface& ui, Cancellation& stop, WindowThreadCalls& calls,
                  std::function<void(bool busy)> busyChanged)
        : mUi(ui), mStop(stop), mCalls(calls), mBusyChanged(std::move(busyChanged)) {}

    // An error that escapes the command is shown in a box with a stop icon.
    void run(const std::function<void()>& command) const;
    // Runs work on a worker thread, the window's events going on meanwhile, until it ends; what
    // the work threw is thrown again here.
    void runOffWindowThread(const std::function<void()>& work);

    bool busy() const { return mBusy; }
    // Asks the running command to stop; false when none runs.
    bool cancel();
    // The window is asked to close: while a command runs it stops the command, keeps the window
    // open and returns false; the window closes once the command has ended.
    bool mayClose();
    bool closeWhenDone() const { return mCloseWhenDone; }

    // The caption of the boxes of errors that escape a command.
    static QString errorCaption();

private:
    UserInterface& mUi;
    Cancellation& mStop;
    WindowThreadCalls& mCalls;
    std::function<void(bool)> mBusyChanged;
    bool mBusy = false;
    bool mCloseWhenDone = false;
};
