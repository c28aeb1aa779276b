#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "PeerConfig.h"
#include "TableStreamWriter.h"

class Database;
class Transaction;
class Query;

// Opens a database file through the embedded engine as the peer does: its own process owns
// the files, so no login is checked.
void OpenEmbedded(Database& database, const QString& path);
// Opens it through the login's server when it names one, else through the embedded engine;
// creates the file when asked to and it is missing.
void OpenPeerDatabase(Database& database, const QString& path, const DatabaseLogin& login,
                      bool createMissing = false);

// The server's copy of one branch's company database, opened for one conversation.
class BranchCopy {
public:
    explicit BranchCopy(const QString& path, const DatabaseLogin& login = {});
    ~BranchCopy();

    // Prepares the branch query, so that a copy without the document tables is found out at
    // start-up rather than by the first client.
    void check();
    // Runs the branch query over [from, to] and hands each document's nine values to the
    // callback, in the order of the server document row, amounts written with the decimal
    // separator given. firstRowReady is called once the query has produced its first row (or
    // found none).
    void documents(const QDate& from, const QDate& to, QChar decimalSeparator,
                   const std::function<void()>& firstRowReady,
                   const std::function<void(const std::vector<WireValue>&)>& row);
    bool documentExists(qint64 id);

private:
    std::unique_ptr<Database> mDatabase;
    std::unique_ptr<Transaction> mTransaction;
};

// The peer's own database of document requests ("INV-ID"): one row per accepted request with
// the document id, the branch and the time. Created with its table when missing. Shared by
// every conversation.
class RequestLog {
public:
    explicit RequestLog(const QString& path, const DatabaseLogin& login = {});
    ~RequestLog();

    void record(qint64 documentId, const QString& branchId);

    static QString tableName() { return QStringLiteral("solicitudes_inv"); }

private:
    std::mutex mMutex;
    std::unique_ptr<Database> mDatabase;
    std::unique_ptr<Transaction> mTransaction;
};
