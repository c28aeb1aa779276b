#pragma once

#include "db/FirebirdRef.h"
#include "db/ParameterBlocks.h"
#include "platform/Cancellation.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace Firebird {
class IAttachment;
}
class FirebirdError;
class Transaction;

// One connection to a Firebird database. A local path opens the file with the embedded engine,
// "host:path" or "host/port:path" goes through a server. Its transactions are told when it
// goes, and refuse to run from then on.
class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void setDatabaseName(const QString& name) { mName = name; }
    const QString& databaseName() const { return mName; }
    // Kept until the next connect or create, which wipes the password from this object.
    void setConnectionParameters(const ConnectionParameters& parameters);
    void clearConnectionParameters();

    void setDefaultReadTransaction(Transaction* transaction) { mReadTransaction = transaction; }
    Transaction* defaultReadTransaction() const { return mReadTransaction; }
    void setDefaultUpdateTransaction(Transaction* transaction) { mUpdateTransaction = transaction; }
    Transaction* defaultUpdateTransaction() const { return mUpdateTransaction; }

    // Throws FirebirdError when the library refuses. An attach cannot be broken once under
    // way (a server that does not answer keeps it waiting): with stop, it runs on a thread of
    // its own and a stop request walks away from it, false, leaving this object unconnected;
    // an attach that ends after that is detached by that thread.
    bool connect(Cancellation* stop = nullptr);
    // Creates the database file and stays connected to it.
    void create();
    // Ends every transaction of the connection (rolled back), frees its statements and detaches.
    // Never throws: a connection that is already lost is simply let go.
    void disconnect();
    bool connected() const { return bool(mAttachment); }
    // Set once a call on the attachment failed because the attachment itself is gone; cleared
    // by the next successful connect.
    bool lost() const { return mLost; }
    void noteFailure(const FirebirdError& error);
    Firebird::IAttachment* attachment() const { return mAttachment.get(); }
    // The version of the database server and of the links to it, a line each, as the library
    // reports them. Throws FirebirdError.
    QStringList serverVersion();

    // From another thread, while a statement of this connection runs: the library cancels it
    // (fb_cancel_raise), and the statement fails. Never throws.
    void cancelOperation();
    // Drops a cancel that found no statement running, which the next one would otherwise meet.
    void clearCancel();

private:
    friend class Transaction;
    // False when stop walked away from it.
    bool attach(bool createFile, Cancellation* stop = nullptr);

    QString mName;
    ConnectionParameters mParameters;
    FirebirdRef<Firebird::IAttachment> mAttachment;
    bool mLost = false;
    Transaction* mReadTransaction = nullptr;
    Transaction* mUpdateTransaction = nullptr;
    std::vector<Transaction*> mTransactions;
};

// While it lives, a stop request cancels the statement running on the connection
// (cancelOperation): the statement, or the commit, fails with FirebirdError::cancelled(). A
// cancel that found no statement running is dropped when it goes, so that the connection's
// next statement does not meet it.
class CancelOnStop {
public:
    CancelOnStop(Database& database, Cancellation* stop);
    ~CancelOnStop();
    CancelOnStop(const CancelOnStop&) = delete;
    CancelOnStop& operator=(const CancelOnStop&) = delete;

private:
    Database& mDatabase;
    Cancellation* mStop;
    std::optional<Cancellation::Hook> mHook;
};

// Ends the database library's own threads (the embedded engine's and the client's timers).
// Called once at the end of a program, after its last connection: threads the library would
// otherwise end from its exit handlers must not still be running while the process unwinds.
void ShutDownDatabaseLibrary();

// EndOnStopRequest for a program that uses the database library: a stop request cancels the
// library's calls in progress and ends the program only once no thread is inside the library
// and its connections are detached (LeaveDatabaseLibrary). Call it first thing in main.
void EndOnStopRequestOutsideDatabase();
// WindDownOnStopRequest for such a program: past the grace, or on a second request, it ends as
// EndOnStopRequestOutsideDatabase does.
void WindDownOnStopRequestOutsideDatabase(std::function<void()> onStop, int graceMs);
