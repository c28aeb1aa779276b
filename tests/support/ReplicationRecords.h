#pragma once

// For test folders that link the test-data library (fixturegen).

#include "fixture/CompanyFixture.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// What a replication run leaves behind, read back from the databases once nothing holds
// them open: the branch's queue of documents for the server, and the requests a peer
// accepted for documents of the server's copy.

inline const QString kQueueRowsSql =
    QStringLiteral("select tabla_id, id, d_tipo from exp_sync_id order by id");

// The branch's replication queue as "tabla_id:id:d_tipo", by id.
inline QStringList QueuedRows(const QString& branchDatabase) {
    return ReadRows(branchDatabase, kQueueRowsSql);
}
// The same through an attachment the caller holds.
inline QStringList QueuedRows(Database& branchDatabase) {
    return ReadRows(branchDatabase, kQueueRowsSql);
}

// The queue rows that sending these branch documents writes.
inline QStringList QueueRowsFor(const QList<int>& ids) {
    QStringList rows;
    for (int id : ids)
        rows << QStringLiteral("1012:%1:U").arg(id);
    return rows;
}

inline const QString kRequestRowsSql =
    QStringLiteral("select docto_in_id, sucursal from solicitudes_inv order by docto_in_id");

// The documents a peer accepted requests for, as "id:branch", by id; none when the peer
// never made its requests database.
inline QStringList RequestedRows(const QString& requestsDatabase) {
    if (!QFile::exists(requestsDatabase))
        return {};
    return ReadRows(requestsDatabase, kRequestRowsSql);
}

// The request rows for these server documents of one branch.
inline QStringList RequestsFor(const QList<int>& ids, int branchId) {
    QStringList rows;
    for (int id : ids)
        rows << QStringLiteral("%1:%2").arg(id).arg(branchId);
    return rows;
}

// Takes a document, lines and all, out of a company database: a copy that lost it since.
inline void RemoveDocument(const QString& database, int id) {
    CompanyFixture copy(database, FixtureMode::Open);
    copy.execute(QStringLiteral("delete from doctos_in_det where docto_in_id = %1").arg(id));
    copy.execute(QStringLiteral("delete from doctos_in where docto_in_id = %1").arg(id));
    copy.close();
}
