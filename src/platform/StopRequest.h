#pragma once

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
