#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

// The caption of the boxes that tell of the history's own troubles.
inline const QString kSentHistoryCaption = QStringLiteral("Historial de envíos");

// One document a replication run sent, as the history keeps it.
struct SentEntry {
    QDateTime at;
    bool toServer = true; // the branch's document queued for the server, or asked of it
    qint64 id = 0;        // docto_in_id on the branch side, the server's id on the other
    QString database;     // the company database the run worked on
    QString concepto;
    QString folio;
};

// The user's own record of the documents sent, so that a difference still shown while the
// replication client has not yet carried the document reads as sent. A text file in the user's
// application-data folder, one entry a line; entries older than kKeepDays are dropped.
class SentHistory {
public:
    static constexpr int kKeepDays = 30;

    explicit SentHistory(QString path);

    const QString& path() const { return mPath; }
    // Reads the file, leaving out entries that expired by now. A file that cannot be read
    // whole is copied aside and the readable entries kept; the returned text tells the user
    // (empty when all went well). A file that cannot be opened at all is never written over.
    QString load(const QDateTime& now);
    const std::vector<SentEntry>& entries() const { return mEntries; }
    // When the document last went, if the history holds it.
    std::optional<QDateTime> lastSent(const QString& database, bool toServer, qint64 id) const;

    void add(const SentEntry& entry);
    // Writes the file whole; the returned text tells the user of a failure.
    QString save();

private:
    QString key(const QString& database, bool toServer, qint64 id) const;
    QString mPath;
    std::vector<SentEntry> mEntries;
    QHash<QString, QDateTime> mLast;
    bool mWritable = true;
};

// enviados.txt in the "Zelma" folder of the user's application data, shared by the window and
// zelma-cli.
QString DefaultSentHistoryPath();
