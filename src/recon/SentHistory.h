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
// application-data folder, one entry a line, shared by every copy of the tool the user runs.
//
// Bounded by design: one entry per document and direction (the latest send), and entries
// older than kKeepDays are dropped when the file is written. A date the clock has not reached
// (the clock was moved back) is taken as the time of that write, and one write made with the
// clock set ahead does not drop the entries of the real days (see record()).
class SentHistory {
public:
    static constexpr int kKeepDays = 30;
    // The file format this program reads and writes; a newer one is only read.
    static constexpr int kVersion = 1;

    explicit SentHistory(QString path);

    const QString& path() const { return mPath; }
    // Reads the file. Lines that cannot be read are told: the file is copied aside and the
    // readable entries written back. A file that cannot be opened, or is of a newer format, is
    // never written over. The returned text tells the user (empty when all went well).
    QString load(const QDateTime& now);
    // Whether this run's sends can go into the file; false after a load that said why not.
    bool writable() const { return mWritable; }
    // The entries not expired at the load's time, oldest first.
    std::vector<SentEntry> entries() const;
    // When the document last went, if the history holds it and it has not expired.
    std::optional<QDateTime> lastSent(const QString& database, bool toServer, qint64 id) const;

    // Keeps the later send of a document and direction.
    void add(const SentEntry& entry);
    // Writes the file whole, leaving out expired entries; the returned text tells the user of a
    // failure. The caller holds the file's lock (record() does).
    QString save();

    // Adds a run's sends to the file as it is now: holding the lock file beside it, reads it
    // again, merges, and writes it whole, so that copies of the tool running at once (a window
    // and a scheduled zelma-cli) keep each other's entries. Returns what the user must hear.
    QString record(const std::vector<SentEntry>& sent, const QDateTime& now);

private:
    struct Read;
    Read read(const QDateTime& now);
    QString loadAs(const QDateTime& now, bool locked);
    QString key(const QString& database, bool toServer, qint64 id) const;
    QString mPath;
    QHash<QString, SentEntry> mEntries;
    QDateTime mNow;
    // Entries before this are dropped when the file is written.
    QDateTime mCutoff;
    bool mWritable = true;
};

// enviados.txt in the "Zelma" folder of the user's application data, shared by the window and
// zelma-cli.
QString DefaultSentHistoryPath();
