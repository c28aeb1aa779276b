#include "platform/StopRequest.h"

#include <atomic>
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
        RunBeforeStopEnds(beforeEnd);
        // What the system's own handler ends a process with on Ctrl+C.
        constexpr UINT kControlCExit = 0xC000013A;
        ::ExitProcess(kControlCExit);
    }).detach();
}

void KeepStopRequestHandler() {}
