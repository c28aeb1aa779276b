#pragma once

#include <functional>

// The requests to stop a program: SIGINT (Ctrl+C), SIGTERM, SIGHUP (the terminal closed, the
// SSH session lost) and SIGQUIT; on Windows Ctrl+C, Ctrl+Break, closing the console, a logoff
// and a shutdown. A signal that was ignored when the program started (nohup) stays ignored.

// Keeps them from ending the process, so that WaitForStopRequest takes them. Call it before
// any thread starts: threads started later keep to it.
void HoldStopRequests();
// Blocks until a stop request comes and returns its number (the signal, or the console event).
int WaitForStopRequest();

// For a program with no work of its own to wind down (tests, benchmarks, tools): a stop request
// runs beforeEnd (when given, for at most 30 seconds) on a thread of its own and then ends the
// process as the system's default would, even where a library installed a handler that only
// shuts itself down (the database client does, and the program then went on waiting on the
// server for minutes). Children keep the system's default handling.
void EndOnStopRequest(void (*beforeEnd)() = nullptr);

// For a program that winds its work down (zelma-cli, the window): the first stop request calls
// onStop on a thread of its own, and the program then has graceMs to end by itself
// (CloseStopRequests, EndByStopRequest); a second request, or the end of the grace, runs
// beforeEnd and ends it as EndOnStopRequest does. Where the system ends the process itself a
// few seconds after its request (closing the console, a logoff, a shutdown), the grace and
// beforeEnd are cut to fit inside that time, and the system's call waits for them.
void WindDownOnStopRequest(std::function<void()> onStop, int graceMs,
                           void (*beforeEnd)() = nullptr);

// For the end of main, once the program's work is wound down and the database library shut
// down: returns the stop request that was taken (0 for none), after its onStop has returned.
// From then on onStop is never called, and a request ends the process at once: the objects
// onStop used may be gone, and nothing is left to wind down.
int CloseStopRequests();

// Ends the process as a stop request (its number) would have, once the program has wound down.
[[noreturn]] void EndByStopRequest(int request);

// Runs body with the stop requests held on this thread (and on the threads it starts): a request
// that comes meanwhile is taken by the handler in place once body has returned or thrown. On
// Windows, where console events come on a thread of the system's, body just runs.
void HoldingStopRequests(const std::function<void()>& body);

// Puts the handler of EndOnStopRequest back where a library has since replaced it; nothing
// when the program did not ask for it.
void KeepStopRequestHandler();
