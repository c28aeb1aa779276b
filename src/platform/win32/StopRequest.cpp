#include "platform/StopRequest.h"

#include <atomic>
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
