#include "platform/StopRequest.h"
#include "platform/StopRequestSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kStopSignals)
        sigaddset(&signals, signal);
    return signals;
}

// The handler only wakes the thread that ends the program: what it has to do first (wait for
// the database library's calls) is no work for a signal handler.
int stopPipe[2] = {-1, -1};
// The signals whose handler is ours: not those ignored when the program started.
sigset_t handled;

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

bool ignored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Restores the thread's signal mask however the body leaves: a mask left blocking the stop
// signals would have the program ignore them for good.
class BlockedStopSignals {
public:
    BlockedStopSignals() {
        const sigset_t signals = stopSignals();
        pthread_sigmask(SIG_BLOCK, &signals, &mBefore);
    }
    ~BlockedStopSignals() { pthread_sigmask(SIG_SETMASK, &mBefore, nullptr); }
    BlockedStopSignals(const BlockedStopSignals&) = delete;
    BlockedStopSignals& operator=(const BlockedStopSignals&) = delete;

private:
    sigset_t mBefore;
};

} // namespace

namespace stop_request {

// A handler rather than blocked signals: a blocked mask would go on to every child, the
// database server started by a test's script among them, which then ignored its own stop.
bool StartTakingRequests() {
    if (stopPipe[1] >= 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0)
        return false;
    sigemptyset(&handled);
    for (const int signal : kStopSignals) {
        // nohup, or a shell's background job: whoever started the program meant it to go on.
        if (ignored(signal))
            continue;
        sigaddset(&handled, signal);
        installStopHandler(signal);
    }
    return true;
}

Request NextRequest(int timeoutMs) {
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
            return {};
        unsigned char number = 0;
        const ssize_t got = ::read(stopPipe[0], &number, 1);
        if (got == 1)
            return {number, -1};
        if (got < 0 && errno == EINTR)
            continue;
        return {};
    }
}

} // namespace stop_request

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

void KeepStopRequestHandler() {
    if (stopPipe[1] < 0)
        return;
    for (const int signal : kStopSignals) {
        struct sigaction current {};
        if (sigismember(&handled, signal) == 1 && sigaction(signal, nullptr, &current) == 0 &&
            current.sa_handler != onStopSignal)
            installStopHandler(signal);
    }
}

void HoldingStopRequests(const std::function<void()>& body) {
    const BlockedStopSignals blocked;
    body();
}
