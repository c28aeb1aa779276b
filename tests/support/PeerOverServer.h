#pragma once

// For test folders that link the test-data library (fixturegen).

#include "fixture/CompanyFixture.h"
#include "support/FirebirdServer.h"
#include "support/PeerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// A peer process that a test kills must not use the embedded engine: killed inside it, a
// process can leave a mutex of the engine's shared lock files locked, and every later attach
// on the machine, the database server's included, then waits on it for good. Such a peer
// reaches its databases through the Firebird server, as the tool's user with the role that
// reads the company tables (the password the server script gives that user).
inline QString PeerDatabaseServerSettings() {
    return QStringLiteral("database_server = 127.0.0.1/3050\ndatabase_user = EXP_SYNC_USER\n"
                          "database_password = %1\ndatabase_role = USUARIO_MICROSIP\n")
        .arg(qEnvironmentVariable("ZELMA_DB_PASSWORD", QStringLiteral("Tz8mQ4")));
}

// Readies the databases of a peer configuration (still without the settings above) for the
// server, which runs as a user of its own: the requests database made by the peer itself,
// started once on the embedded engine and stopped as asked, with its table open to every
// user; then each file and each folder above it open to the server's user.
inline void ReadyPeerDatabasesForServer(const QString& config, const QString& requestsDatabase,
                                        const QStringList& copies) {
    {
        PeerProcess maker(config);
        EXPECT_NE(maker.port(), 0) << maker.log().toStdString();
    }
    {
        CompanyFixture requests(requestsDatabase, FixtureMode::Open);
        requests.execute(QStringLiteral("grant select, insert on solicitudes_inv to public"));
    }
    for (const QString& file : copies + QStringList{requestsDatabase}) {
        ShareWithServer(file);
        const QFileDevice::Permissions reach = QFile::ExeGroup | QFile::ExeOther;
        for (QDir folder = QFileInfo(file).absoluteDir(); !folder.isRoot(); folder.cdUp()) {
            const QString path = folder.absolutePath();
            // Only where missing: a rewrite of the bits would drop a sticky bit (/tmp).
            if ((QFile::permissions(path) & reach) != reach)
                QFile::setPermissions(path, QFile::permissions(path) | reach);
        }
    }
}

// The rows of one query over a database that the server may still hold: through the server.
inline QStringList ReadRowsThroughServer(const QString& path, const QString& sql) {
    Database database;
    ConnectionParameters parameters;
    parameters.userName = QStringLiteral("EXP_SYNC_USER");
    parameters.password = qEnvironmentVariable("ZELMA_DB_PASSWORD", QStringLiteral("Tz8mQ4"));
    database.setDatabaseName(ServerDatabaseName(path));
    database.setConnectionParameters(parameters);
    database.connect();
    return ReadRows(database, sql);
}
