#pragma once

#include "db/FirebirdRef.h"

#include <QByteArray>
#include <vector>

namespace Firebird {
class ITransaction;
}
class Database;
class Query;

// A transaction on a Database; rolled back when it is destroyed while still active. Its
// queries are told when it goes, and it is told when its database goes: a transaction or query
// left without its owner refuses to run instead of reaching for it.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // The transaction parameter block used by the next start.
    void setParameters(const QByteArray& block) { mParameters = block; }
    const QByteArray& parameters() const { return mParameters; }

    void start();
    // Commit and rollback close the cursors of the queries on this transaction first.
    void commit();
    void rollback();
    bool active() const { return bool(mHandle); }

    // Throws ZelmaError once the database is gone.
    Database& database() const;
    Firebird::ITransaction* handle() const { return mHandle.get(); }

private:
    friend class Database;
    friend class Query;
    void closeCursors();
    // For a lost connection: drops the handle and every statement without asking the library.
    void abandon();
    // Ends the transaction with commit or rollback, which release the handle when they succeed.
    template <typename End> void end(End&& call);

    Database* mDatabase;
    QByteArray mParameters;
    FirebirdRef<Firebird::ITransaction> mHandle;
    std::vector<Query*> mQueries;
};
