#pragma once

#include <functional>

// The requests to stop a console program: SIGTERM and SIGINT, or on Windows Ctrl+C,
// Ctrl+Break and closing the console.
// Keeps them from ending the process, so that WaitForStopRequest takes them. Call it before
// any thread starts: threads started later keep to it.
void HoldStopRequests();
// Blocks until a stop request comes and returns its number (the signal, or the console event).
int WaitForStopRequest();

// For a program with no work of its own to wind down (the window, tests, benchmarks, tools): a
// stop request runs beforeEnd (when given, for at most 30 seconds) on a thread of its own and
// then ends the process as the system's default would, even where a library installed a
// handler that only shuts itself down (the database client does, and the program then went on
// waiting on the server for minutes). Children keep the system's default handling.
void EndOnStopRequest(void (*beforeEnd)() = nullptr);

// For a program that winds its work down (zelma-cli): the first stop request calls onStop on a
// thread of its own, and the program then has graceMs to end by itself (EndByStopRequest); a
// second request, or the end of the grace, runs beforeEnd and ends it as EndOnStopRequest does.
void WindDownOnStopRequest(std::function<void()> onStop, int graceMs,
                           void (*beforeEnd)() = nullptr);
// Whether a stop request was taken: its number (on Windows the console event + 1), 0 for none.
int StopRequestTaken();
// Ends the process as a stop request (a signal's number) would have, once the program has
// wound down.
[[noreturn]] void EndByStopRequest(int request);

// Runs beforeEnd (when given) on a thread of its own for at most 30 seconds: a program whose
// stop waits on something stuck must still end. For the systems' stop threads.
void RunBeforeStopEnds(void (*beforeEnd)());

// Runs body with the stop requests held on this thread (and on the threads it starts): a request
// that comes meanwhile is taken by the handler in place once body has returned. On Windows,
// where console events come on a thread of the system's, body just runs.
void HoldingStopRequests(const std::function<void()>& body);

// Puts the handler of EndOnStopRequest back where a library has since replaced it; nothing
// when the program did not ask for it.
void KeepStopRequestHandler();
