// The user's history of sent documents: kept across runs, expired after its days, and read
// defensively: an unreadable file is told, copied aside and never lost.
#include "recon/SentHistory.h"
#include "recon/RowNotes.h"
#include "support/SmallDisk.h"

#include <QProcess>
#include <QTemporaryDir>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QDateTime kNow(QDate(2026, 12, 15), QTime(10, 5));

SentEntry Entry(qint64 id, bool toServer, QDateTime at = kNow) {
    return {at, toServer, id, u"/datos/MUESTRA.FDB"_s, u"Entrada\tcon tab"_s, u"1\\2"_s};
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(SentHistory, KeepsEntriesAcrossRunsUntilTheyExpire) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sub/enviados.txt"_s);
    {
        SentHistory history(path);
        EXPECT_TRUE(history.load(kNow).isEmpty()); // no file yet
        history.add(Entry(7, true));
        history.add(Entry(7, false, kNow.addDays(-29)));
        history.add(Entry(8, true, kNow.addDays(-31)));
        EXPECT_TRUE(history.save().isEmpty());
    }
    SentHistory history(path);
    EXPECT_TRUE(history.load(kNow).isEmpty());
    ASSERT_EQ(history.entries().size(), 2u); // the 31-day-old one expired
    EXPECT_EQ(history.entries()[0].concepto, u"Entrada\tcon tab");
    EXPECT_EQ(history.entries()[0].folio, u"1\\2");
    EXPECT_EQ(history.lastSent(u"/datos/MUESTRA.FDB"_s, true, 7), kNow);
    EXPECT_EQ(history.lastSent(u"/datos/MUESTRA.FDB"_s, false, 7), kNow.addDays(-29));
    EXPECT_FALSE(history.lastSent(u"/datos/MUESTRA.FDB"_s, true, 8));
    // Another company's database does not share ids.
    EXPECT_FALSE(history.lastSent(u"/datos/OTRA.FDB"_s, true, 7));
}

TEST(SentHistory, AnUnreadableFileIsToldCopiedAsideAndItsReadableEntriesKept) {
    struct Case {
        const char* name;
        QByteArray tail; // after one good entry
        bool keepsGoodEntry;
    };
    const QByteArray header = "# Zelma: documentos enviados, 1\n";
    const QByteArray good = "2026-12-14T09:00:00\tal-servidor\t5\tdb\tEntrada\t1\n";
    const Case cases[] = {
        {"a field missing", "2026-12-14T09:00:00\tal-servidor\t6\tdb\tEntrada\n", true},
        {"a bad date", "ayer\tal-servidor\t6\tdb\tEntrada\t1\n", true},
        {"a bad way", "2026-12-14T09:00:00\tde-lado\t6\tdb\tEntrada\t1\n", true},
        {"a bad id", "2026-12-14T09:00:00\tal-servidor\t-6\tdb\tEntrada\t1\n", true},
        {"a bad escape", "2026-12-14T09:00:00\tal-servidor\t6\tdb\tEn\\qtrada\t1\n", true},
        {"bytes that are not UTF-8", "2026-12-14T09:00:00\tal-servidor\t6\tdb\t\xff\xfe\t1\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"enviados.txt"_s);
        const QByteArray original = header + good + c.tail;
        WriteFile(path, original);
        SentHistory history(path);
        const QString message = history.load(kNow);
        EXPECT_TRUE(message.contains(u"no se pudo leer completo")) << message.toStdString();
        EXPECT_EQ(history.entries().size(), c.keepsGoodEntry ? 1u : 0u);
        const QStringList copies = QDir(dir.path()).entryList({u"enviados.txt.ilegible-*"_s});
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(message.contains(copies[0]));
        EXPECT_EQ(ReadFile(QDir(dir.path()).filePath(copies[0])), original);
        // The file itself now holds what could be read, and reads quietly.
        SentHistory again(path);
        EXPECT_TRUE(again.load(kNow).isEmpty());
        EXPECT_EQ(again.entries().size(), history.entries().size());
    }

    // Not a history at all: no header.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"enviados.txt"_s);
    WriteFile(path, "<html>no</html>\n");
    SentHistory history(path);
    EXPECT_FALSE(history.load(kNow).isEmpty());
    EXPECT_TRUE(history.entries().empty());
    EXPECT_EQ(QDir(dir.path()).entryList({u"enviados.txt.ilegible-*"_s}).size(), 1);
}

TEST(SentHistory, AFileThatCannotBeOpenedIsNeverWrittenOver) {
    QTemporaryDir dir;
    // A folder where the file should be: it cannot be opened as a file, nor replaced.
    const QString path = dir.filePath(u"enviados.txt"_s);
    ASSERT_TRUE(QDir().mkpath(path));
    SentHistory history(path);
    const QString message = history.load(kNow);
    EXPECT_TRUE(message.startsWith(u"No se pudo leer el historial de envíos"))
        << message.toStdString();
    history.add(Entry(1, true));
    EXPECT_TRUE(history.save().isEmpty()); // declined quietly: the user was told at the load
    EXPECT_TRUE(QFileInfo(path).isDir());

    // A folder that cannot be made: the save says so.
    WriteFile(dir.filePath(u"plain"_s), "x");
    SentHistory blocked(dir.filePath(u"plain/enviados.txt"_s));
    EXPECT_TRUE(blocked.load(kNow).isEmpty());
    blocked.add(Entry(1, true));
    EXPECT_TRUE(blocked.save().startsWith(u"No se pudo guardar el historial de envíos"));
}

TEST(SentHistory, LivesInTheUsersOwnDataFolder) {
    const QString path = DefaultSentHistoryPath();
    EXPECT_TRUE(path.endsWith(u"/Zelma/enviados.txt")) << path.toStdString();
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << path.toStdString();
}

namespace {

QString HistoryLine(const QDateTime& at, qint64 id, bool toServer = true) {
    return at.toString(Qt::ISODate) + (toServer ? u"\tal-servidor\t"_s : u"\ta-la-sucursal\t"_s) +
           QString::number(id) + u"\t/datos/MUESTRA.FDB\tEntrada\t"_s + QString::number(id) + u'\n';
}

QByteArray HistoryFile(const QList<QString>& lines, const QByteArray& header = {}) {
    QByteArray out = header.isEmpty() ? QByteArray("# Zelma: documentos enviados, 1\n") : header;
    for (const QString& line : lines)
        out += line.toUtf8();
    return out;
}

const QString kDb = u"/datos/MUESTRA.FDB"_s;

} // namespace

// Each kind of trouble the file layer can meet on a full disk leaves the old file as it was,
// removes the temporary and says which file and why, in the user's words.
TEST(SentHistory, AFullDiskLeavesTheHistoryAsItWasAndSaysWhy) {
    ZELMA_SMALL_DISK(disk, 64);
    const QString path = disk.filePath(u"enviados.txt"_s);
    QList<QString> lines;
    for (int id = 1; id <= 7; ++id)
        lines << HistoryLine(kNow.addSecs(-id * 60), id);
    const QByteArray seven = HistoryFile(lines);
    PutFile(path, seven);
    disk.fill(4096); // room for the lock file, none for the history's temporary

    const QString problem = SentHistory(path).record({Entry(99, true)}, kNow);
    EXPECT_TRUE(problem.startsWith(u"No se pudo guardar el historial de envíos en "_s + path))
        << problem.toStdString();
    EXPECT_TRUE(problem.contains(u"no queda espacio en el disco")) << problem.toStdString();
    EXPECT_EQ(FileBytes(path), seven);
    for (const QString& name : disk.leftovers())
        EXPECT_FALSE(name.endsWith(u".tmp")) << name.toStdString();
    SentHistory again(path);
    EXPECT_TRUE(again.load(kNow).isEmpty());
    EXPECT_EQ(again.entries().size(), 7u);
}

// Two copies recording at once: each reads, merges and writes under the lock file, so neither
// loses the other's entries.
TEST(SentHistory, TwoCopiesRecordingAtOnceKeepEveryEntry) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Zelma/enviados.txt"_s);
    constexpr int kEach = 150;
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(HISTORY_WRITER), {path, u"1"_s, QString::number(kEach)});
    second.start(QStringLiteral(HISTORY_WRITER), {path, u"100001"_s, QString::number(kEach)});
    for (QProcess* p : {&first, &second}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    SentHistory history(path);
    EXPECT_TRUE(history.load(QDateTime::currentDateTime()).isEmpty());
    EXPECT_EQ(history.entries().size(), std::size_t(2 * kEach));
    for (const qint64 id : {1, kEach, 100001, 100000 + kEach})
        EXPECT_TRUE(history.lastSent(kDb, true, id)) << id;
    EXPECT_FALSE(QFile::exists(path + u".lock"_s));
}

// A large history is read whole, a line at a time; an editor's byte-order mark is no fault.
TEST(SentHistory, LargeFilesAndAByteOrderMarkAreRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"enviados.txt"_s);
    constexpr int kEntries = 160000; // about 17 MB with the long texts below
    QByteArray big("\xEF\xBB\xBF# Zelma: documentos enviados, 1\r\n");
    big.reserve(18 * 1024 * 1024);
    const QByteArray conceptText = QByteArray(60, 'c');
    QByteArray at;
    for (int id = 1; id <= kEntries; ++id) {
        if (id % 1000 == 1)
            at = kNow.addSecs(-id).toString(Qt::ISODate).toUtf8();
        big += at + "\tal-servidor\t" + QByteArray::number(id) +
               "\t/datos/EMPRESA-CON-UN-NOMBRE-LARGO.FDB\t" + conceptText + '\t' +
               QByteArray::number(id) + "\r\n";
    }
    ASSERT_GT(big.size(), 16 * 1024 * 1024);
    PutFile(path, big);
    SentHistory history(path);
    const QString problem = history.load(kNow);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(history.entries().size(), std::size_t(kEntries));
    EXPECT_TRUE(QDir(dir.path()).entryList({u"enviados.txt.ilegible-*"_s}).isEmpty());
}

// A history written by a newer program is read as far as it can be and never written over:
// the user hears that this run's sends will not be kept.
TEST(SentHistory, ANewerFormatIsReadOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"enviados.txt"_s);
    const QByteArray newer =
        HistoryFile({HistoryLine(kNow.addDays(-1), 5), u"una línea de otro formato\n"_s},
                    "# Zelma: documentos enviados, 2\n");
    PutFile(path, newer);
    SentHistory history(path);
    const QString loaded = history.load(kNow);
    EXPECT_TRUE(loaded.contains(u"versión más nueva")) << loaded.toStdString();
    EXPECT_TRUE(loaded.contains(u"Los envíos de esta vez no se guardarán")) << loaded.toStdString();
    EXPECT_FALSE(history.writable());
    EXPECT_TRUE(history.lastSent(kDb, true, 5));

    const QString recorded = SentHistory(path).record({Entry(6, true)}, kNow);
    EXPECT_TRUE(recorded.contains(u"versión más nueva")) << recorded.toStdString();
    EXPECT_EQ(FileBytes(path), newer);
    EXPECT_TRUE(QDir(dir.path()).entryList({u"enviados.txt.ilegible-*"_s}).isEmpty());
}

// A history that cannot be read says that this run's sends will not go into it either.
TEST(SentHistory, AnUnreadableHistorySaysThisRunsSendsWillNotBeKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"enviados.txt"_s);
    ASSERT_TRUE(QDir().mkpath(path)); // a folder: it cannot be opened as a file
    const QString problem = SentHistory(path).record({Entry(1, true)}, kNow);
    EXPECT_TRUE(problem.startsWith(u"No se pudo leer el historial de envíos"))
        << problem.toStdString();
    EXPECT_TRUE(problem.contains(u"Los envíos de esta vez no se guardarán"))
        << problem.toStdString();
}

// One entry per document and direction, the latest kept, whatever order the sends arrive in:
// repeated sends of the same rows do not grow the file.
TEST(SentHistory, KeepsOneEntryPerDocumentAndDirection) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"enviados.txt"_s);
    for (int run = 0; run < 5; ++run)
        EXPECT_TRUE(SentHistory(path)
                        .record({Entry(7, true, kNow.addSecs(run * 60)), Entry(7, false, kNow),
                                 Entry(8, true, kNow)},
                                kNow.addSecs(run * 60))
                        .isEmpty());
    // An older send of the same document, recorded late, does not replace the latest.
    EXPECT_TRUE(SentHistory(path).record({Entry(7, true, kNow.addSecs(-3600))}, kNow).isEmpty());
    SentHistory history(path);
    EXPECT_TRUE(history.load(kNow.addSecs(300)).isEmpty());
    EXPECT_EQ(history.entries().size(), 3u);
    EXPECT_EQ(history.lastSent(kDb, true, 7), kNow.addSecs(4 * 60));
    EXPECT_EQ(FileBytes(path).count('\n'), 4); // the header and three entries
}

// Expiry by age stays sane when the clock moves: a date the clock has not reached counts from
// the next write and so expires in its days; one run with the clock set ahead keeps the
// entries of the real days.
TEST(SentHistory, ExpiryIsSaneWhenTheClockMoves) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"enviados.txt"_s);
    const QDateTime far = kNow.addYears(3);
    PutFile(path, HistoryFile({HistoryLine(kNow.addDays(-2), 1), HistoryLine(kNow.addDays(-1), 2),
                               HistoryLine(far, 3)}));

    // The clock was put back (or the entry written while it ran ahead): the entry is taken as
    // of this write's time, and expires its days later.
    EXPECT_TRUE(SentHistory(path).record({Entry(4, true)}, kNow).isEmpty());
    {
        SentHistory history(path);
        EXPECT_TRUE(history.load(kNow).isEmpty());
        EXPECT_EQ(history.lastSent(kDb, true, 3), kNow);
    }
    const QDateTime later = kNow.addDays(SentHistory::kKeepDays + 2);
    EXPECT_TRUE(SentHistory(path).record({Entry(5, true, later)}, later).isEmpty());
    EXPECT_TRUE(
        SentHistory(path).record({Entry(6, true, later.addSecs(60))}, later.addSecs(60)).isEmpty());
    {
        SentHistory history(path);
        EXPECT_TRUE(history.load(later.addSecs(60)).isEmpty());
        EXPECT_FALSE(history.lastSent(kDb, true, 3));
        EXPECT_EQ(history.entries().size(), 2u); // 5 and 6; the rest expired
        EXPECT_FALSE(FileBytes(path).contains(far.toString(Qt::ISODate).toUtf8()));
    }

    // A send made with the clock years ahead keeps the real entries; once the clock is right
    // again they show as before.
    const QString fresh = dir.filePath(u"fresco.txt"_s);
    PutFile(fresh,
            HistoryFile({HistoryLine(kNow.addDays(-2), 1), HistoryLine(kNow.addDays(-1), 2)}));
    EXPECT_TRUE(SentHistory(fresh).record({Entry(9, true, far)}, far).isEmpty());
    SentHistory history(fresh);
    EXPECT_TRUE(history.load(kNow).isEmpty());
    EXPECT_TRUE(history.lastSent(kDb, true, 1));
    EXPECT_TRUE(history.lastSent(kDb, true, 2));
    EXPECT_EQ(history.lastSent(kDb, true, 9), kNow); // dated now: it expires in its days
}

// A mark of another year than the current one says the year.
TEST(SentHistory, AMarkOfAnotherYearShowsTheYear) {
    const QDate today(2026, 1, 5);
    EXPECT_EQ(SendTime(QDateTime(QDate(2026, 1, 2), QTime(9, 30)), today), u"02/01 09:30");
    EXPECT_EQ(SendTime(QDateTime(QDate(2025, 12, 30), QTime(18, 5)), today), u"30/12/2025 18:05");
    EXPECT_EQ(SendText({SendNote::Outcome::SentEarlier, true,
                        QDateTime(QDate(2025, 12, 30), QTime(18, 5))},
                       today),
              u"enviado el 30/12/2025 18:05 de la sucursal al servidor en un envío anterior; aún "
              u"no replicado");
}
