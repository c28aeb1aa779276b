#include "db/Transaction.h"

#include "db/Database.h"
#include "db/FirebirdClient.h"
#include "db/Query.h"

#include <algorithm>

Transaction::Transaction(Database& database)
    : mDatabase(database), mParameters(BuildTransactionBlock()) {
    mDatabase.mTransactions.push_back(this);
}

Transaction::~Transaction() {
    Q_ASSERT(mQueries.empty());
    if (active()) {
        try {
            rollback();
        } catch (const FirebirdError&) {
            abandon();
        }
    }
    auto& list = mDatabase.mTransactions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (mDatabase.mReadTransaction == this)
        mDatabase.mReadTransaction = nullptr;
    if (mDatabase.mUpdateTransaction == this)
        mDatabase.mUpdateTransaction = nullptr;
}

void Transaction::start() {
    if (active())
        throw ZelmaError(QStringLiteral("La transacción ya está activa"));
    if (!mDatabase.connected())
        throw ZelmaError(QStringLiteral("La base de datos no está conectada"));
    mHandle = FirebirdCallOn(mDatabase, [&](Firebird::ThrowStatusWrapper* status) {
        return mDatabase.attachment()->startTransaction(
            status, static_cast<unsigned>(mParameters.size()),
            reinterpret_cast<const unsigned char*>(mParameters.constData()));
    });
}

void Transaction::commit() {
    if (!active())
        throw ZelmaError(QStringLiteral("La transacción no está activa"));
    closeCursors();
    // On success the library releases the interface itself.
    FirebirdCallOn(mDatabase,
                   [&](Firebird::ThrowStatusWrapper* status) { mHandle->commit(status); });
    mHandle = nullptr;
}

void Transaction::rollback() {
    if (!active())
        throw ZelmaError(QStringLiteral("La transacción no está activa"));
    closeCursors();
    FirebirdCallOn(mDatabase,
                   [&](Firebird::ThrowStatusWrapper* status) { mHandle->rollback(status); });
    mHandle = nullptr;
}

void Transaction::closeCursors() {
    for (Query* query : mQueries)
        query->close();
}

void Transaction::abandon() {
    for (Query* query : mQueries)
        query->abandon();
    if (mHandle)
        mHandle->release();
    mHandle = nullptr;
}
