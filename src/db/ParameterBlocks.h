#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the tool hands to the connection: character set, user, password and role, in that order,
// and the SQL dialect.
struct ConnectionParameters {
    QString characterSet = QStringLiteral("NONE");
    QString userName;
    QString password;
    QString roleName;
    int sqlDialect = 3;
    // Generated test databases skip the disk flush of every commit; unset leaves the file's
    // own choice alone.
    std::optional<bool> forcedWrites;
};

// The database parameter block: version byte, then one tag, length and value per item. Empty
// texts are left out. Throws ZelmaError when a value does not fit its one-byte length.
QByteArray BuildConnectionBlock(const ConnectionParameters& parameters);

// The transaction parameter block used by both transactions: a read-write transaction that does
// not wait on lock conflicts and reads the latest committed version of each record.
QByteArray BuildTransactionBlock();
