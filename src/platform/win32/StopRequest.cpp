#include "platform/StopRequest.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <windows.h>

namespace {

HANDLE stopEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

std::atomic<int> stopReason{0};

BOOL WINAPI onConsoleEvent(DWORD event) {
    stopReason = int(event);
    ::SetEvent(stopEvent());
    // Returning keeps the process alive until the waiting thread has stopped the work.
    return TRUE;
}

} // namespace

void HoldStopRequests() {
    stopEvent();
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int WaitForStopRequest() {
    ::WaitForSingleObject(stopEvent(), INFINITE);
    return stopReason;
}

void EndOnStopRequest(void (*beforeEnd)()) {
    HoldStopRequests();
    std::thread([beforeEnd] {
        WaitForStopRequest();
        if (beforeEnd) {
            // Given at most a while: a program whose stop waits on something stuck must end.
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> ended = done->get_future();
            std::thread([beforeEnd, done] {
                beforeEnd();
                done->set_value();
            }).detach();
            ended.wait_for(std::chrono::seconds(30));
        }
        // What the system's own handler ends a process with on Ctrl+C.
        constexpr UINT kControlCExit = 0xC000013A;
        ::ExitProcess(kControlCExit);
    }).detach();
}

void KeepStopRequestHandler() {}
