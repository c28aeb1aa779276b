#pragma once

#include <QByteArray>
#include <vector>

namespace Firebird {
class ITransaction;
}
class Database;
class Query;

// A transaction on a Database; rolled back when it is destroyed while still active.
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
    bool active() const { return mHandle != nullptr; }

    Database& database() const { return mDatabase; }
    Firebird::ITransaction* handle() const { return mHandle; }

private:
    friend class Database;
    friend class Query;
    void closeCursors();
    // For a lost connection: drops the handle and every statement without asking the library.
    void abandon();

    Database& mDatabase;
    QByteArray mParameters;
    Firebird::ITransaction* mHandle = nullptr;
    std::vector<Query*> mQueries;
};
