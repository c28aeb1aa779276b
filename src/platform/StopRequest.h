#pragma once

// The requests to stop a console program: SIGTERM and SIGINT, or on Windows Ctrl+C,
// Ctrl+Break and closing the console.
// Keeps them from ending the process, so that WaitForStopRequest takes them. Call it before
// any thread starts: threads started later keep to it.
void HoldStopRequests();
// Blocks until a stop request comes and returns its number (the signal, or the console event).
int WaitForStopRequest();
