// The user's history of sent documents: kept across runs, expired after its days, and read
// defensively: an unreadable file is told, copied aside and never lost.
#include "recon/SentHistory.h"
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
