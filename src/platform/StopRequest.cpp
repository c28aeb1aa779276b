#include "platform/StopRequest.h"
#include "platform/StopRequestSystem.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using stop_request::NextRequest;
using stop_request::Request;

// How long beforeEnd may take where the system sets no limit.
constexpr int kBeforeEndMs = 30000;
// Of a system's limit, what the grace leaves for beforeEnd (leaving the database library).
constexpr int kBeforeEndReserveMs = 1500;

// Taken by the stop thread around onStop and by CloseStopRequests. Never destroyed: the stop
// thread may take it while the process unwinds its statics.
struct State {
    std::mutex mutex;
    bool closed = false;
    int taken = 0;
};

State& state() {
    static State* const instance = new State;
    return *instance;
}

// The time left before the system ends the process itself, as tight as the requests made it.
class Deadline {
public:
    void tighten(const Request& request) {
        if (request.limitMs < 0)
            return;
        const Clock::time_point at = Clock::now() + std::chrono::milliseconds(request.limitMs);
        if (!mAt || at < *mAt)
            mAt = at;
    }
    int leftMs(int atMost) const {
        if (!mAt)
            return atMost;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*mAt - Clock::now()).count();
        return int(std::clamp<long long>(left, 0, atMost));
    }

private:
    std::optional<Clock::time_point> mAt;
};

// A program whose stop waits on something stuck must still end: beforeEnd runs on a thread of
// its own, and the end comes after limitMs whether it has returned or not.
void runBeforeEnd(void (*beforeEnd)(), int limitMs) {
    if (!beforeEnd)
        return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([beforeEnd, done] {
        beforeEnd();
        done->set_value();
    }).detach();
    ended.wait_for(std::chrono::milliseconds(limitMs));
}

// The one wind-down, whatever the system and the request.
void windDown(const std::function<void()>& onStop, int graceMs, void (*beforeEnd)()) {
    const Request request = NextRequest(-1);
    if (request.number == 0)
        return;
    Deadline deadline;
    deadline.tighten(request);
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        // Past main's work and the library's shutdown there is nothing left to wind down.
        if (s.closed)
            EndByStopRequest(request.number);
        s.taken = request.number;
        if (onStop)
            onStop();
    }
    if (onStop) {
        // Another request or the end of the grace, whichever comes first.
        const Request second = NextRequest(
            std::max(0, deadline.leftMs(graceMs + kBeforeEndReserveMs) - kBeforeEndReserveMs));
        deadline.tighten(second);
    }
    runBeforeEnd(beforeEnd, deadline.leftMs(kBeforeEndMs));
    EndByStopRequest(request.number);
}

} // namespace

void EndOnStopRequest(void (*beforeEnd)()) {
    if (stop_request::StartTakingRequests())
        std::thread([beforeEnd] { windDown({}, 0, beforeEnd); }).detach();
}

void WindDownOnStopRequest(std::function<void()> onStop, int graceMs, void (*beforeEnd)()) {
    if (stop_request::StartTakingRequests())
        std::thread([onStop = std::move(onStop), graceMs, beforeEnd] {
            windDown(onStop, graceMs, beforeEnd);
        }).detach();
}

int CloseStopRequests() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.closed = true;
    return s.taken;
}
