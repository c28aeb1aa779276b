/*
 * Starts and ends a transaction and keeps the links between it, its database and its queries valid
 * as each goes away. The constructor enters it in the database's list and the destructor takes it
 * out. Commit and rollback share one path, end(), which closes the cursors before it calls the
 * library. Work that needs the database goes through database(), which throws once that pointer is
 * null.
 */
#include "db/Transaction.h"

#include "db/Database.h"
#include "db/FirebirdClient.h"
#include "db/Query.h"

#include <algorithm>

Transaction::Transaction(Database& database)
    : mDatabase(&database), mParameters(BuildTransactionBlock()) {
    mDatabase->mTransactions.push_back(this);
}

Transaction::~Transaction() {
    if (active()) {
        try {
            rollback();
        } catch (const ZelmaError&) {
            // An exception must not leave a destructor, so when the rollback fails the handles are
            // just dropped.
            abandon();
        }
    }
    // Queries may outlive their transaction; they then refuse to run.
    for (Query* query : mQueries)
        query->orphan();
    // Queries are orphaned before this return, so they are told even when the database went first.
    if (!mDatabase)
        return;
    auto& list = mDatabase->mTransactions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The database holds these as plain pointers, which would dangle if they still named this
    // object.
    if (mDatabase->mReadTransaction == this)
        mDatabase->mReadTransaction = nullptr;
    if (mDatabase->mUpdateTransaction == this)
        mDatabase->mUpdateTransaction = nullptr;
}

Database& Transaction::database() const {
    if (!mDatabase)
        throw ZelmaError(QStringLiteral("La base de datos de la transacción ya no existe"));
    return *mDatabase;
}

void Transaction::start() {
    if (active())
        throw ZelmaError(QStringLiteral("La transacción ya está activa"));
    Database& database = this->database();
    if (!database.connected())
        throw ZelmaError(QStringLiteral("La base de datos no está conectada"));
    mHandle.reset(FirebirdCallOn(database, [&](Firebird::ThrowStatusWrapper* status) {
        return database.attachment()->startTransaction(
            status, static_cast<unsigned>(mParameters.size()),
            reinterpret_cast<const unsigned char*>(mParameters.constData()));
    }));
}

template <typename End> void Transaction::end(End&& call) {
    if (!active())
        throw ZelmaError(QStringLiteral("La transacción no está activa"));
    // Cursors are closed before the call, so they stay closed even if it then fails.
    closeCursors();
    // A failure keeps the transaction active, for a rollback or abandon() to end it.
    mHandle.consume([&](Firebird::ITransaction* handle) {
        FirebirdCallOn(database(),
                       [&](Firebird::ThrowStatusWrapper* status) { call(handle, status); });
    });
}

void Transaction::commit() {
    end([](Firebird::ITransaction* handle, Firebird::ThrowStatusWrapper* status) {
        handle->commit(status);
    });
}

void Transaction::rollback() {
    end([](Firebird::ITransaction* handle, Firebird::ThrowStatusWrapper* status) {
        handle->rollback(status);
    });
}

void Transaction::closeCursors() {
    for (Query* query : mQueries)
        query->close();
}

void Transaction::abandon() {
    for (Query* query : mQueries)
        query->abandon();
    mHandle.reset();
}
