#pragma once

#include "db/Database.h"
#include "db/FirebirdError.h"
#include "db/LibraryCalls.h"

#include <QString>
#include <firebird/Interface.h>
#include <utility>

// The client library's entry points, looked up once per process. On Windows the library
// (fbclient.dll) is loaded by the first get(), which throws ZelmaError, in Spanish, naming it
// and the folders it was looked for in when it cannot be loaded; the next get() tries again.
struct FirebirdClient {
    Firebird::IMaster* master;
    Firebird::IUtil* util;
    Firebird::IProvider* provider;

    static const FirebirdClient& get();
    // Null until a get() has succeeded: nothing of the library to end before that.
    static const FirebirdClient* ifLoaded();

    // The file the library was loaded from, empty when the system cannot tell.
    QString fileName() const;
    // The library's own version, "major.minor".
    QString version() const;
};

// Runs one or more calls of the OO API with a fresh throwing status and turns the library's
// exception into FirebirdError, so no Firebird type escapes the layer.
template <typename Call> decltype(auto) FirebirdCall(Call&& call) {
    const LibraryCall gate;
    Firebird::ThrowStatusWrapper status(FirebirdClient::get().master->getStatus());
    struct Disposer {
        Firebird::ThrowStatusWrapper& status;
        ~Disposer() { status.dispose(); }
    } disposer{status};
    try {
        return std::forward<Call>(call)(&status);
    } catch (const Firebird::FbException& e) {
        throw FirebirdError(e.getStatus());
    }
}

// FirebirdCall for a call on a database's attachment: a failure that says the attachment is
// gone marks the database lost, however the caller then treats the error.
template <typename Call> decltype(auto) FirebirdCallOn(Database& database, Call&& call) {
    try {
        return FirebirdCall(std::forward<Call>(call));
    } catch (const FirebirdError& error) {
        database.noteFailure(error);
        throw;
    }
}
