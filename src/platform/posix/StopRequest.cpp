#include "platform/StopRequest.h"

#include <csignal>
#include <cstdlib>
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

void EndOnStopRequest() {
    HoldStopRequests();
    std::thread([] {
        const int stop = WaitForStopRequest();
        // The default action, on this thread alone unblocked: the process ends by the signal,
        // as its parent (a shell, timeout, a service manager) expects.
        std::signal(stop, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, stop);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        std::raise(stop);
        std::_Exit(128 + stop);
    }).detach();
}
