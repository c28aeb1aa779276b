#pragma once

#include <functional>

// The requests to stop a console program: SIGTERM and SIGINT, or on Windows Ctrl+C,
// Ctrl+Break and closing the console.
// Keeps them from ending the process, so that WaitForStopRequest takes them. Call it before
// any thread starts: threads started later keep to it.
void HoldStopRequests();
// Blocks until a stop request comes and returns its number (the signal, or the console event).
int WaitForStopRequest();

// For a program with no work of its own to wind down (the window, zelma-cli): a stop request
// ends the process as the system's default would, at once, even where a library installed a
// handler that only shuts itself down (the database client does, and the program then went on
// waiting on the server for minutes). Call it before any thread starts.
void EndOnStopRequest();

// For a program that winds its work down (zelma-cli): the first stop request calls onStop on a
// thread of its own, and the program then has graceMs to end; a second request, or the end of
// the grace, ends it at once as EndOnStopRequest does. Call it before any thread starts.
void WindDownOnStopRequest(std::function<void()> onStop, int graceMs);
// Whether a stop request was taken: its number (on Windows the console event + 1), 0 for none.
int StopRequestTaken();
// Ends the process as a stop request (a signal's number) would have, once the program has
// wound down.
[[noreturn]] void EndByStopRequest(int request);
