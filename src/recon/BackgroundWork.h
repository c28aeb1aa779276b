#pragma once

#include <exception>
#include <functional>
#include <thread>
#include <utility>

// Pure in-memory work run on another core while the command goes on with something else. The
// command waits for it before it uses what the work touches; whatever the work threw is thrown
// again there. Left without a wait (a command unwinding), the work is still waited for, so that
// nothing it touches goes away under it.
class BackgroundWork {
public:
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    ~BackgroundWork() {
        if (mThread.joinable())
            mThread.join();
    }

    void start(std::function<void()> work) {
        wait();
        mThread = std::thread([this, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                mFailure = std::current_exception();
            }
        });
    }

    void wait() {
        if (mThread.joinable())
            mThread.join();
        if (mFailure)
            std::rethrow_exception(std::exchange(mFailure, nullptr));
    }

private:
    std::thread mThread;
    std::exception_ptr mFailure;
};
