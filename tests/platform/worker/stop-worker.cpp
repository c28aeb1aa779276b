// A program that winds down on a stop request as zelma-cli does, for the stop tests. It prints
// "ready" once its handler is in place and a line for each step after.
//   stop-worker wind GRACE_MS: a request prints "stop"; the program then ends by itself, as a
//     command that has stopped does ("wound down"), and by the request.
//   stop-worker end: the program closes its requests ("closed"), then ends normally once a line
//     comes on its standard input; its work object is destroyed on the way out, slowly, so that
//     a request that came after the close would find it gone ("stopped after the end").
#include "platform/StopRequest.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::atomic<bool> stopped{false};

struct Work {
    std::atomic<bool> alive{true};
    ~Work() {
        alive = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
};

Work work;

int wind(int graceMs) {
    WindDownOnStopRequest(
        [] {
            say("stop");
            stopped = true;
        },
        graceMs);
    say("ready");
    while (!stopped)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    say("wound down");
    if (const int stop = CloseStopRequests())
        EndByStopRequest(stop);
    return 0;
}

int end() {
    WindDownOnStopRequest(
        [] {
            if (!work.alive)
                say("stopped after the end");
        },
        5000);
    say("ready");
    if (const int stop = CloseStopRequests())
        EndByStopRequest(stop);
    say("closed");
    char line[8];
    [[maybe_unused]] const ssize_t got = ::read(0, line, sizeof line);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "wind") == 0)
        return wind(std::atoi(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "end") == 0)
        return end();
    std::fputs("usage: stop-worker wind GRACE_MS | end\n", stderr);
    return 2;
}
