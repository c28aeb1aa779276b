/*
 * Keeps sends in a hash keyed by database, direction and document id, and moves them to and from a
 * tab-separated text file. A read clears the hash, refills it line by line and sets the dates
 * expiry is measured from; loading turns the read's outcome into a text for the user and into the
 * flag that lets a save write. Recording a run holds the lock across reading, merging and saving.
 * A save needs a load before it: without one it would replace the file with just the entries added
 * in memory.
 */
#include "recon/SentHistory.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

namespace {

const QByteArray kHeaderStart = QByteArrayLiteral("# Zelma: documentos enviados, ");
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QString kToServer = QStringLiteral("al-servidor");
const QString kToBranch = QStringLiteral("a-la-sucursal");
// How long a run waits for another copy of the tool to finish writing the history.
constexpr int kLockWaitMs = 20000;
// A date up to this far ahead of the clock is a time zone's or a clock's small drift.
constexpr qint64 kFutureToleranceSecs = 24 * 3600;

// Texts keep tabs and line ends out of the line: backslash escapes, each character and the
// letter that stands for it after the backslash.
constexpr std::pair<char16_t, char16_t> kEscapes[] = {
    {u'\\', u'\\'}, {u'\t', u't'}, {u'\n', u'n'}, {u'\r', u'r'}};

// Escaping the tab keeps the field count of a line fixed, and escaping the line ends keeps an
// entry on one line. A tab becomes a backslash and the letter t; a backslash is doubled, so the
// way back is unambiguous.
QString escaped(const QString& text) {
    QString out;
    for (QChar c : text) {
        const auto* e = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                     [c](const auto& p) { return p.first == c.unicode(); });
        if (e == std::end(kEscapes)) {
            out += c;
            continue;
        }
        out += u'\\';
        out += QChar(e->second);
    }
    return out;
}

std::optional<QString> unescaped(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end has no letter after it, so the text is refused rather than
        // shortened; an unknown letter is refused too.
        if (++i == text.size())
            return std::nullopt;
        const char16_t letter = text[i].unicode();
        const auto* e = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                     [letter](const auto& p) { return p.second == letter; });
        if (e == std::end(kEscapes))
            return std::nullopt;
        out += QChar(e->first);
    }
    return out;
}

std::optional<SentEntry> parseLine(const QByteArray& bytes) {
    const auto text = QString::fromUtf8(bytes);
    // Decoding replaces bad bytes with a substitute character, so encoding the text again gives
    // different bytes when the line was not valid.
    if (text.toUtf8() != bytes) // not UTF-8
        return std::nullopt;
    const QStringList parts = text.split(u'\t');
    // The order is date, direction, id, database, concepto, folio, and save() must write the same.
    // The last three are unescaped only after the split, since they may hold tabs of their own.
    if (parts.size() != 6)
        return std::nullopt;
    SentEntry e;
    e.at = QDateTime::fromString(parts[0], Qt::ISODate);
    bool ok = false;
    e.id = parts[2].toLongLong(&ok);
    if (!e.at.isValid() || !ok || e.id <= 0 || (parts[1] != kToServer && parts[1] != kToBranch))
        return std::nullopt;
    e.toServer = parts[1] == kToServer;
    const auto database = unescaped(parts[3]);
    const auto concepto = unescaped(parts[4]);
    const auto folio = unescaped(parts[5]);
    if (!database || !concepto || !folio)
        return std::nullopt;
    e.database = *database;
    e.concepto = *concepto;
    e.folio = *folio;
    return e;
}

QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The format number of a header line; 0 when the line is no header.
int headerVersion(QByteArray line) {
    if (!line.startsWith(kHeaderStart))
        return 0;
    bool ok = false;
    // A header ending in "1" gives 1; a missing number, other text after it, or a number below 1
    // gives 0, which read() takes as no history at all.
    const int version = line.mid(kHeaderStart.size()).trimmed().toInt(&ok);
    return ok && version > 0 ? version : 0;
}

// Waits for the lock in short, uneven steps: QLockFile's own wait doubles its pauses, and a
// copy writing often would keep the other waiting past its patience.
bool takeLock(QLockFile& lock) {
    QElapsedTimer waited;
    waited.start();
    while (!lock.tryLock(0)) {
        // Only a lock held by someone else is worth waiting for. Other errors, such as a folder
        // that cannot be written, end the wait at once; lock.error() then tells record() which
        // case it was.
        if (lock.error() != QLockFile::LockFailedError || waited.elapsed() > kLockWaitMs)
            return false;
        // Sleeps 2 to 21 ms, so two waiting copies do not keep trying in step.
        QThread::msleep(2 + QRandomGenerator::global()->bounded(20));
    }
    return true;
}

QString notSavedText() {
    return QStringLiteral(" Los envíos de esta vez no se guardarán en él.");
}

} // namespace

struct SentHistory::Read {
    enum class Outcome { Missing, Whole, Partial, NotAHistory, Newer, CannotOpen };
    Outcome outcome = Outcome::Missing;
    int readable = 0;
    QString reason;
};

SentHistory::SentHistory(QString path) : mPath(std::move(path)) {}

QString SentHistory::key(const QString& database, bool toServer, qint64 id) const {
    // The unit separator and the arrow keep the parts apart: id 7 sent to the server and id 7 sent
    // to the branch are two entries.
    return database + (toServer ? QStringLiteral("\x1f>") : QStringLiteral("\x1f<")) +
           QString::number(id);
}

void SentHistory::add(const SentEntry& entry) {
    SentEntry& kept = mEntries[key(entry.database, entry.toServer, entry.id)];
    // The hash creates an empty entry for a new key, and its invalid date marks it as free to
    // fill. On equal dates the one added last wins.
    if (!kept.at.isValid() || kept.at <= entry.at)
        kept = entry;
}

std::vector<SentEntry> SentHistory::entries() const {
    const QDateTime oldest = mNow.isValid() ? mNow.addDays(-kKeepDays) : QDateTime();
    std::vector<SentEntry> out;
    for (const SentEntry& e : mEntries)
        if (!oldest.isValid() || e.at >= oldest)
            out.push_back(e);
    // The hash has no useful order, so entries are sorted by date, and by id where dates are
    // equal.
    std::sort(out.begin(), out.end(), [](const SentEntry& a, const SentEntry& b) {
        return a.at != b.at ? a.at < b.at : a.id < b.id;
    });
    return out;
}

std::optional<QDateTime> SentHistory::lastSent(const QString& database, bool toServer,
                                               qint64 id) const {
    const auto it = mEntries.constFind(key(database, toServer, id));
    // An entry exactly kKeepDays old still counts. The limit is measured from the load's time, not
    // from mCutoff, which may lie further back.
    if (it == mEntries.constEnd() || (mNow.isValid() && it->at < mNow.addDays(-kKeepDays)))
        return std::nullopt;
    return it->at;
}

SentHistory::Read SentHistory::read(const QDateTime& now) {
    mEntries.clear();
    mNow = now;
    // Set before the early returns, so that a missing file still leaves a cutoff for save(). It
    // moves back below when the newest entry is older than now: with the newest on 31 March and
    // the clock at 1 June, save() keeps entries from 1 March on, though lookups already treat them
    // as expired.
    mCutoff = now.addDays(-kKeepDays);
    Read result;
    QFile file(mPath);
    if (!file.exists())
        return result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.outcome = Read::Outcome::CannotOpen;
        result.reason = file.errorString();
        return result;
    }
    // Read a line at a time: the file's size does not decide what it costs.
    QByteArray line;
    auto nextLine = [&]() {
        line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
    };
    // An empty file counts as whole, not as a file without a header, so no copy is made of it; the
    // next save writes the header.
    if (file.atEnd()) {
        result.outcome = Read::Outcome::Whole;
        return result;
    }
    nextLine();
    // Editors on Windows put a byte-order mark before UTF-8 text.
    if (line.startsWith(kUtf8Bom))
        line.remove(0, kUtf8Bom.size());
    const int version = headerVersion(line);
    int unreadable = 0;
    if (version == 0) {
        result.outcome = Read::Outcome::NotAHistory;
        return result;
    }
    while (!file.atEnd()) {
        nextLine();
        // Blank lines are passed over without counting as unreadable, so they do not set off a
        // mend.
        if (line.isEmpty())
            continue;
        if (const auto entry = parseLine(line)) {
            add(*entry);
            ++result.readable;
        } else {
            ++unreadable;
        }
    }
    // A read that breaks off midway must not pass for a short but whole file: saving it would lose
    // the entries not reached. This outcome makes the history not writable.
    if (file.error() != QFileDevice::NoError) {
        result.outcome = Read::Outcome::CannotOpen;
        result.reason = file.errorString();
        return result;
    }

    // A date the clock has not reached was written while the clock was ahead, or the clock has
    // since been put back: the entry counts from now, so that it expires in its days.
    QDateTime newest;
    for (SentEntry& e : mEntries) {
        // An entry 25 hours ahead gives -90000 seconds, below -86400, and is set to now; one 23
        // hours ahead keeps its date. The date is not part of the key, so changing it in place is
        // sound.
        if (e.at.secsTo(now) < -kFutureToleranceSecs)
            e.at = now;
        if (!newest.isValid() || newest < e.at)
            newest = e.at;
    }
    // Expiry counts from the newest entry when the clock reads later than that: a run whose
    // clock is set ahead by months then keeps the entries of the real days.
    if (newest.isValid() && newest < now)
        mCutoff = newest.addDays(-kKeepDays);

    // The version is tested before the unreadable lines: a newer format may well hold lines this
    // one cannot parse, and these must not lead to a mend that rewrites the file.
    if (version > kVersion)
        result.outcome = Read::Outcome::Newer;
    else
        result.outcome = unreadable == 0 ? Read::Outcome::Whole : Read::Outcome::Partial;
    return result;
}

QString SentHistory::load(const QDateTime& now) {
    return loadAs(now, false);
}

QString SentHistory::loadAs(const QDateTime& now, bool locked) {
    // Each load starts out writable again, so an earlier failure does not outlast its cause.
    mWritable = true;
    Read r = read(now);
    switch (r.outcome) {
    case Read::Outcome::Missing:
    case Read::Outcome::Whole:
        return {};
    case Read::Outcome::CannotOpen:
        mWritable = false;
        return QStringLiteral("No se pudo leer el historial de envíos ") + nativePath(mPath) +
               QStringLiteral(": ") + r.reason +
               QStringLiteral(". No se marcarán los documentos enviados antes.") + notSavedText();
    case Read::Outcome::Newer:
        mWritable = false;
        return QStringLiteral("El historial de envíos ") + nativePath(mPath) +
               QStringLiteral(" es de una versión más nueva de Zelma: se leen de él los envíos "
                              "que esta versión entiende, y no se cambia.") +
               notSavedText();
    case Read::Outcome::Partial:
    case Read::Outcome::NotAHistory:
        break;
    }

    // Mended under the lock, from the file as it is then: another copy may be writing it.
    std::optional<QLockFile> lock;
    // record() passes true because it already holds this lock file; taking it a second time here
    // would wait on itself until the time ran out.
    if (!locked) {
        QDir().mkpath(QFileInfo(mPath).absolutePath());
        lock.emplace(mPath + QStringLiteral(".lock"));
        if (!takeLock(*lock)) {
            mWritable = false;
            return QStringLiteral("El historial de envíos ") + nativePath(mPath) +
                   QStringLiteral(" no se pudo leer completo, y otra copia de Zelma lo está "
                                  "usando; se deja como está.") +
                   notSavedText();
        }
        r = read(now);
        // The other copy finished or mended the file meanwhile. The new call reads it again and
        // reports that outcome, while the lock taken here stays held until it returns.
        if (r.outcome != Read::Outcome::Partial && r.outcome != Read::Outcome::NotAHistory)
            return loadAs(now, true);
    }

    // Kept as it was, beside the history, before the readable part replaces it.
    const QString copy =
        mPath + QStringLiteral(".ilegible-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // QFile::copy does not overwrite, so an existing copy with the same second in its name also
    // fails here. Without a copy the original is left alone, as the save below would drop its
    // unreadable lines for good.
    if (!QFile::copy(mPath, copy)) {
        mWritable = false;
        return QStringLiteral("El historial de envíos ") + nativePath(mPath) +
               QStringLiteral(" no se pudo leer completo y tampoco copiar aparte; se deja como "
                              "está y no se guardarán envíos nuevos en él.");
    }
    const QString saved = save();
    QString text = QStringLiteral("El historial de envíos ") + nativePath(mPath) +
                   QStringLiteral(" no se pudo leer completo. Se guardó una copia en ") +
                   nativePath(copy) + QStringLiteral(" y se conservan ") +
                   QString::number(r.readable) + QStringLiteral(" envíos legibles.");
    if (!saved.isEmpty())
        text += u'\n' + saved;
    return text;
}

QString SentHistory::save() {
    // Silent on purpose for the caller: the load that cleared the flag has already returned the
    // reason.
    if (!mWritable)
        return {};
    QDir().mkpath(QFileInfo(mPath).absolutePath());
    std::vector<SentEntry> kept;
    for (const SentEntry& e : std::as_const(mEntries))
        if (!mCutoff.isValid() || e.at >= mCutoff)
            kept.push_back(e);
    std::sort(kept.begin(), kept.end(), [](const SentEntry& a, const SentEntry& b) {
        return a.at != b.at ? a.at < b.at : a.id < b.id;
    });
    QByteArray out = kHeaderStart + QByteArray::number(kVersion) + '\n';
    for (const SentEntry& e : kept) {
        const QStringList parts{e.at.toString(Qt::ISODate), e.toServer ? kToServer : kToBranch,
                                QString::number(e.id),      escaped(e.database),
                                escaped(e.concepto),        escaped(e.folio)};
        out += parts.join(u'\t').toUtf8() + '\n';
    }
    const QString reason = WriteWholeFile(mPath, out);
    if (reason.isEmpty())
        return {};
    return QStringLiteral("No se pudo guardar el historial de envíos en ") + nativePath(mPath) +
           QStringLiteral(": ") + reason +
           QStringLiteral(". Se deja como estaba; los envíos de esta vez no quedaron en él.");
}

QString SentHistory::record(const std::vector<SentEntry>& sent, const QDateTime& now) {
    QDir().mkpath(QFileInfo(mPath).absolutePath());
    QLockFile lock(mPath + QStringLiteral(".lock"));
    if (!takeLock(lock)) {
        QString why = QStringLiteral("otra copia de Zelma lo está usando");
        if (lock.error() != QLockFile::LockFailedError) {
            why = QStringLiteral("no se pudo crear su archivo de bloqueo ") +
                  nativePath(mPath + QStringLiteral(".lock"));
            // A full disk also keeps the lock file from being created, so that reason is added
            // when no space is left.
            if (QStorageInfo(QFileInfo(mPath).absolutePath()).bytesAvailable() == 0)
                why += QStringLiteral(": ") + FileErrorReason(ENOSPC, {});
        }
        return QStringLiteral("No se pudo guardar el historial de envíos en ") + nativePath(mPath) +
               QStringLiteral(": ") + why +
               QStringLiteral(". Los envíos de esta vez no quedaron en él.");
    }
    // The text can be non-empty while the history is still writable, as after a mend. The sends
    // are then merged all the same, and a failed save adds its own line to the text.
    QString problem = loadAs(now, true);
    if (!mWritable)
        return problem;
    for (const SentEntry& e : sent)
        add(e);
    if (const QString saved = save(); !saved.isEmpty())
        problem += (problem.isEmpty() ? QString() : QStringLiteral("\n")) + saved;
    return problem;
}

QString DefaultSentHistoryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zelma/enviados.txt");
}
