#pragma once

#include <chrono>

namespace Firebird {
class IAttachment;
}

// Every call into the database library passes this gate, so that a program asked to stop ends
// only while no thread is inside the library. A process that ends inside the embedded engine
// can leave a mutex of the engine's shared files locked by nobody (the trace table in the lock
// folder, which every engine process on the machine maps, the server's included), and every
// later attach on the machine then waits on it for good. Nested calls on one thread pass.
class LibraryCall {
public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;
};

// For a stop request, on a thread of its own, before the process ends: closes the gate (a
// thread that comes to it from then on waits there until the process ends), cancels the calls
// in progress on every open connection, waits at most `wait` for them to come out, then shuts
// the library down, which detaches every connection. False when a call did not come out in
// time: the library is then left as it is.
bool LeaveDatabaseLibrary(std::chrono::milliseconds wait = std::chrono::seconds(10));

// The open connections, for the cancel above; kept by Database.
void RememberAttachment(Firebird::IAttachment* attachment);
void ForgetAttachment(Firebird::IAttachment* attachment);
