#include "platform/StopRequest.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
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
std::atomic<int> taken{0};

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

// The next stop request's number; 0 when none came within timeoutMs (negative: no limit).
int nextStopRequest(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = int(std::max<long long>(0, left.count()));
        }
        pollfd ready{stopPipe[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return 0;
        unsigned char number = 0;
        const ssize_t got = ::read(stopPipe[0], &number, 1);
        if (got == 1)
            return number;
        if (got < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

// A handler rather than blocked signals: a blocked mask would go on to every child, the
// database server started by a test's script among them, which then ignored its own stop.
void startStopThread(std::function<void()> body) {
    if (stopPipe[1] >= 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0)
        return;
    std::thread(std::move(body)).detach();
    installStopHandler(SIGINT);
    installStopHandler(SIGTERM);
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

void EndByStopRequest(int stop) {
    // The default action: the process ends by the signal, as its parent (a shell, timeout, a
    // service manager) expects.
    std::signal(stop, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, stop);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(stop);
    std::_Exit(128 + stop);
}

void EndOnStopRequest(void (*beforeEnd)()) {
    startStopThread([beforeEnd] {
        const int stop = nextStopRequest(-1);
        if (stop == 0)
            return;
        RunBeforeStopEnds(beforeEnd);
        EndByStopRequest(stop);
    });
}

void WindDownOnStopRequest(std::function<void()> onStop, int graceMs, void (*beforeEnd)()) {
    startStopThread([onStop = std::move(onStop), graceMs, beforeEnd] {
        const int stop = nextStopRequest(-1);
        if (stop == 0)
            return;
        taken = stop;
        onStop();
        // Another request or the end of the grace, whichever comes first.
        nextStopRequest(graceMs);
        RunBeforeStopEnds(beforeEnd);
        EndByStopRequest(stop);
    });
}

int StopRequestTaken() {
    return taken;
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

void HoldingStopRequests(const std::function<void()>& body) {
    const sigset_t signals = stopSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    body();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
