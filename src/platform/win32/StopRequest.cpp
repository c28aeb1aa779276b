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
std::atomic<int> taken{0};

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

void EndByStopRequest(int) {
    // What the system's own handler ends a process with on Ctrl+C.
    constexpr UINT kControlCExit = 0xC000013A;
    ::ExitProcess(kControlCExit);
}

void EndOnStopRequest(void (*beforeEnd)()) {
    HoldStopRequests();
    std::thread([beforeEnd] {
        const int stop = WaitForStopRequest();
        RunBeforeStopEnds(beforeEnd);
        EndByStopRequest(stop);
    }).detach();
}

void WindDownOnStopRequest(std::function<void()> onStop, int graceMs, void (*beforeEnd)()) {
    HoldStopRequests();
    std::thread([onStop = std::move(onStop), graceMs, beforeEnd] {
        const int stop = WaitForStopRequest();
        // CTRL_C_EVENT is 0: the request taken is told apart from none.
        taken = stop + 1;
        ::ResetEvent(stopEvent());
        onStop();
        // Another request or the end of the grace, whichever comes first.
        ::WaitForSingleObject(stopEvent(), DWORD(graceMs));
        RunBeforeStopEnds(beforeEnd);
        EndByStopRequest(stop);
    }).detach();
}

int StopRequestTaken() {
    return taken;
}

void KeepStopRequestHandler() {}

void HoldingStopRequests(const std::function<void()>& body) {
    body();
}
