/*
 * Opens the databases and runs the SQL on them: BranchCopy reads one branch's documents, and
 * RequestLog stores the requests for documents. Both connect through OpenPeerDatabase() and keep
 * one connection and one transaction object for life. Queries start the transaction when needed
 * and a commit ends it, so successive calls work in separate transactions. BranchCopy has no lock
 * and belongs to one thread at a time, while RequestLog::record() locks because conversations
 * share it.
 */
#include "PeerDatabases.h"

#include "db/BranchQuery.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QFileInfo>

void OpenEmbedded(Database& database, const QString& path) {
    OpenPeerDatabase(database, path, DatabaseLogin{});
}

void OpenPeerDatabase(Database& database, const QString& path, const DatabaseLogin& login,
                      bool createMissing) {
    ConnectionParameters parameters;
    if (login.server.isEmpty()) {
        parameters.userName = QStringLiteral("SYSDBA");
        database.setDatabaseName(path);
    } else {
        parameters.userName = login.user;
        parameters.password = login.password;
        parameters.roleName = login.role;
        // Server and path are joined by a colon: "db1" and "/data/a.fdb" give "db1:/data/a.fdb".
        database.setDatabaseName(login.server + u':' + path);
    }
    database.setConnectionParameters(parameters);
    if (createMissing && !QFileInfo::exists(path))
        database.create();
    else
        database.connect();
}

BranchCopy::BranchCopy(const QString& path, const DatabaseLogin& login)
    : mDatabase(std::make_unique<Database>()) {
    OpenPeerDatabase(*mDatabase, path, login);
    mTransaction = std::make_unique<Transaction>(*mDatabase);
    mTransaction->setParameters(BuildTransactionBlock());
}

BranchCopy::~BranchCopy() {
    // The transaction was built on the connection, so it has to go before the disconnect.
    mTransaction.reset();
    mDatabase->disconnect();
}

// The statement is prepared but not executed, so the two dates can stay unset and no row is read.
void BranchCopy::check() {
    Query query(*mTransaction);
    query.setAutoStartTransaction(true);
    query.setSql(BranchQuery());
    query.prepare();
}

// Both callbacks run on the calling thread. An exception from row leaves the loop at once and
// skips the commit.
void BranchCopy::documents(const QDate& from, const QDate& to, QChar decimalSeparator,
                           const std::function<void()>& firstRowReady,
                           const std::function<void(const std::vector<WireValue>&)>& row) {
    Query query(*mTransaction);
    query.setAutoStartTransaction(true);
    query.setSql(BranchQuery());
    query.setParamDate(0, from);
    query.setParamDate(1, to);
    query.execute();
    firstRowReady();
    // The same vector is refilled for each document, so a callback that keeps a row must copy it.
    std::vector<WireValue> values(9);
    const auto text = [&](int i) -> WireValue {
        return query.isNull(i) ? WireValue() : WireValue(query.asText(i));
    };
    for (; !query.eof(); query.next()) {
        values[0] = query.isNull(0) ? WireValue() : QString::number(query.asInt64(0));
        values[1] = text(1);
        values[2] = text(2);
        values[3] = text(3);
        values[4] = query.isNull(4) ? WireValue() : DaySerialText(query.asDate(4));
        values[5] = text(5);
        values[6] = text(6);
        values[7] = QString::number(query.asInt64(7));
        // The amount is a count of ten-thousandths: 125000 with a comma as separator becomes
        // "12,5".
        values[8] =
            query.isNull(8) ? WireValue() : WireAmountText(query.asCurrency(8), decimalSeparator);
        row(values);
    }
    query.close();
    mTransaction->commit();
}

bool BranchCopy::documentExists(qint64 id) {
    Query query(*mTransaction);
    query.setAutoStartTransaction(true);
    query.setSql({QStringLiteral("select count(*) from doctos_in where docto_in_id = :id")});
    query.setParamInt(0, id);
    query.execute();
    // count(*) yields a row even for an unknown id, so the count itself decides.
    const bool found = !query.eof() && query.asInt64(0) > 0;
    query.close();
    mTransaction->commit();
    return found;
}

RequestLog::RequestLog(const QString& path, const DatabaseLogin& login)
    : mDatabase(std::make_unique<Database>()) {
    OpenPeerDatabase(*mDatabase, path, login, true);
    mTransaction = std::make_unique<Transaction>(*mDatabase);
    mTransaction->setParameters(BuildTransactionBlock());

    Query exists(*mTransaction);
    exists.setAutoStartTransaction(true);
    // Firebird stores unquoted names in upper case, which is why the lookup is in capitals
    // although the table is created in lower case.
    exists.setSql({QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = "
                                  "'SOLICITUDES_INV'")});
    exists.execute();
    const bool present = exists.asInt64(0) > 0;
    exists.close();
    mTransaction->commit();
    if (present)
        return;
    Query create(*mTransaction);
    create.setAutoStartTransaction(true);
    create.setSql({QStringLiteral("create table solicitudes_inv ("),
                   QStringLiteral("  docto_in_id bigint not null,"),
                   QStringLiteral("  sucursal varchar(30) not null,"),
                   QStringLiteral("  solicitado timestamp not null)")});
    create.execute();
    // The new table can take inserts only after its creation is committed.
    mTransaction->commit();
}

RequestLog::~RequestLog() {
    mTransaction.reset();
    mDatabase->disconnect();
}

void RequestLog::record(qint64 documentId, const QString& branchId) {
    // The lock spans insert and commit, because all callers use the one transaction and a second
    // thread's commit must not cut in.
    const std::lock_guard lock(mMutex);
    Query insert(*mTransaction);
    insert.setAutoStartTransaction(true);
    insert.setSql(
        {QStringLiteral("insert into solicitudes_inv (docto_in_id, sucursal, solicitado)"),
         QStringLiteral("values (:id, :sucursal, current_timestamp)")});
    insert.setParamInt(0, documentId);
    insert.setParamText(1, branchId);
    try {
        insert.execute();
        mTransaction->commit();
    } catch (...) {
        // A transaction left open would carry over to the next caller. The test covers a failure
        // that came before the transaction had started.
        if (mTransaction->active())
            mTransaction->rollback();
        throw;
    }
}
