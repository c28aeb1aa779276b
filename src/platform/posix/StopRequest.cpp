#include "platform/StopRequest.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace {

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

std::atomic<int> taken{0};

} // namespace

void HoldStopRequests() {
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int WaitForStopRequest() {
    const sigset_t signals = stopSignals();
    int signal = 0;
    sigwait(&signals, &signal);
    return signal;
}

void EndByStopRequest(int stop) {
    // The default action, on this thread alone unblocked: the process ends by the signal, as
    // its parent (a shell, timeout, a service manager) expects.
    std::signal(stop, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, stop);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(stop);
    std::_Exit(128 + stop);
}

void EndOnStopRequest() {
    HoldStopRequests();
    std::thread([] { EndByStopRequest(WaitForStopRequest()); }).detach();
}

void WindDownOnStopRequest(std::function<void()> onStop, int graceMs) {
    HoldStopRequests();
    std::thread([onStop = std::move(onStop), graceMs] {
        const int stop = WaitForStopRequest();
        taken = stop;
        onStop();
        const sigset_t signals = stopSignals();
        const timespec grace{graceMs / 1000, long(graceMs % 1000) * 1000000L};
        // Another request or the end of the grace, whichever comes first.
        while (sigtimedwait(&signals, nullptr, &grace) < 0 && errno == EINTR) {
        }
        EndByStopRequest(stop);
    }).detach();
}

int StopRequestTaken() {
    return taken;
}
