#include "platform/StopRequest.h"
#include "platform/StopRequestSystem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <windows.h>

namespace {

using stop_request::Request;

// Closing the console, a logoff and a shutdown end the process 5 seconds after the request
// (the system's own limit): the wind-down keeps inside this, and the system's call into the
// program waits for it, since its return lets the system end the process there and then.
constexpr int kSystemLimitMs = 4000;
constexpr DWORD kSystemWaitMs = kSystemLimitMs + 500;

// The requests in the order they came: a second Ctrl+C that comes while the first is being
// taken is kept for the wind-down's grace, never lost. Never destroyed: the system's threads
// may still come while the process unwinds its statics.
struct Queue {
    std::mutex mutex;
    std::condition_variable came;
    std::deque<Request> requests;
};

Queue& queue() {
    static Queue* const instance = new Queue;
    return *instance;
}

void request(DWORD event, int limitMs) {
    Queue& q = queue();
    {
        const std::lock_guard lock(q.mutex);
        // CTRL_C_EVENT is 0: the request taken is told apart from none.
        q.requests.push_back({int(event) + 1, limitMs});
    }
    q.came.notify_all();
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // The process goes on; the stop thread winds it down.
        request(event, -1);
        return TRUE;
    }
    // Closing the console, a logoff, a shutdown: the system ends the process once this returns.
    request(event, kSystemLimitMs);
    ::Sleep(kSystemWaitMs);
    return TRUE;
}

// A program that loads user32.dll (every Qt program) gets no console event for a logoff or a
// shutdown, and the window has no console at all: both learn of the session's end from a
// hidden window of their own, on a thread of its own, which answers the system only once the
// wind-down is done. The window's own thread may be busy, or needed by the wind-down itself.
constexpr wchar_t kSessionWindowClass[] = L"ZelmaStopRequests";

LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENDSESSION) {
        if (wParam) {
            request((lParam & ENDSESSION_LOGOFF) ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT,
                    kSystemLimitMs);
            ::Sleep(kSystemWaitMs);
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void watchTheSession() {
    std::thread([] {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = onSessionMessage;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kSessionWindowClass;
        if (!::RegisterClassW(&windowClass))
            return;
        // Top-level, never shown: a message-only window gets no WM_ENDSESSION.
        if (!::CreateWindowExW(0, kSessionWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                               nullptr, instance, nullptr))
            return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }).detach();
}

std::atomic<bool> started{false};

} // namespace

namespace stop_request {

bool StartTakingRequests() {
    if (started.exchange(true))
        return false;
    queue();
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    watchTheSession();
    return true;
}

Request NextRequest(int timeoutMs) {
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    const auto ready = [&] { return !q.requests.empty(); };
    if (timeoutMs < 0)
        q.came.wait(lock, ready);
    else if (!q.came.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return {};
    const Request next = q.requests.front();
    q.requests.pop_front();
    return next;
}

} // namespace stop_request

void HoldStopRequests() {
    stop_request::StartTakingRequests();
}

int WaitForStopRequest() {
    return stop_request::NextRequest(-1).number - 1;
}

void EndByStopRequest(int) {
    // What the system's own handler ends a process with on Ctrl+C.
    constexpr UINT kControlCExit = 0xC000013A;
    ::ExitProcess(kControlCExit);
}

void KeepStopRequestHandler() {}

void HoldingStopRequests(const std::function<void()>& body) {
    body();
}
