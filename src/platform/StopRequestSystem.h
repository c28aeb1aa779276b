#pragma once

// What each system's half of StopRequest gives the wind-down, which is written once in
// StopRequest.cpp: where the requests come from and how long the system lets the program take.

namespace stop_request {

struct Request {
    // The signal, or on Windows the console event + 1 (CTRL_C_EVENT is 0); 0 for none.
    int number = 0;
    // How long the system waits before it ends the process itself (closing the console, a
    // logoff, a shutdown); negative when it does not.
    int limitMs = -1;
};

// Puts the handlers in, once; false when they already are.
bool StartTakingRequests();
// The next request; number 0 when none came within timeoutMs (negative: no limit).
Request NextRequest(int timeoutMs);

} // namespace stop_request
