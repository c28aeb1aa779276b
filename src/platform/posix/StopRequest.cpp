#include "platform/StopRequest.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

// The handler only wakes the thread that ends the program: what it has to do first (wait for
// the database library's calls) is no work for a signal handler.
int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &number, 1);
    errno = saved;
}

void installStopHandler(int signal) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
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

// A handler rather than blocked signals: a blocked mask would go on to every child, the
// database server started by a test's script among them, which then ignored its own stop.
void EndOnStopRequest(void (*beforeEnd)()) {
    if (stopPipe[1] >= 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0)
        return;
    std::thread([beforeEnd] {
        unsigned char number = 0;
        ssize_t got = 0;
        while ((got = ::read(stopPipe[0], &number, 1)) != 1) {
            if (got < 0 && errno == EINTR)
                continue;
            return;
        }
        const int stop = number;
        RunBeforeStopEnds(beforeEnd);
        // The default action: the process ends by the signal, as its parent (a shell,
        // timeout, a service manager) expects.
        std::signal(stop, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, stop);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        std::raise(stop);
        std::_Exit(128 + stop);
    }).detach();
    installStopHandler(SIGINT);
    installStopHandler(SIGTERM);
}

void KeepStopRequestHandler() {
    if (stopPipe[1] < 0)
        return;
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != onStopSignal)
            installStopHandler(signal);
    }
}
