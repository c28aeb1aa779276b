// A program that attaches to a database file through the embedded engine, reads from it and
// detaches, over and over, and ends on a stop request as the tool's programs do. It prints
// "ready" once its first attach has come back.
#include "db/Database.h"
#include "db/FirebirdError.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

void cycle(const QString& path) {
    Database database;
    ConnectionParameters parameters;
    parameters.userName = QStringLiteral("SYSDBA");
    database.setDatabaseName(path);
    database.setConnectionParameters(parameters);
    database.connect();
    {
        Transaction transaction(database);
        transaction.setParameters(BuildTransactionBlock());
        Query query(transaction);
        query.setAutoStartTransaction(true);
        query.setSql({QStringLiteral("select count(*) from rdb$relations")});
        query.execute();
        query.close();
        transaction.commit();
    }
    database.disconnect();
}

} // namespace

int main(int argc, char** argv) {
    EndOnStopRequestOutsideDatabase();
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: engine-worker DATABASE\n", stderr);
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    for (bool ready = false;;) {
        try {
            cycle(path);
        } catch (const FirebirdError&) {
            // A stop request cancels the call in progress; the next one waits for the end.
            continue;
        }
        if (!ready) {
            std::puts("ready");
            std::fflush(stdout);
            ready = true;
        }
    }
}
