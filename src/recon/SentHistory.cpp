#include "recon/SentHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const QByteArray kHeader = QByteArrayLiteral("# Zelma: documentos enviados, 1");
const QString kToServer = QStringLiteral("al-servidor");
const QString kToBranch = QStringLiteral("a-la-sucursal");
// A history holds a few thousand lines at most; anything far larger is not one.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// Texts keep tabs and line ends out of the line: backslash escapes, each character and the
// letter that stands for it after the backslash.
constexpr std::pair<char16_t, char16_t> kEscapes[] = {
    {u'\\', u'\\'}, {u'\t', u't'}, {u'\n', u'n'}, {u'\r', u'r'}};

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
    if (text.toUtf8() != bytes) // not UTF-8
        return std::nullopt;
    const QStringList parts = text.split(u'\t');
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

} // namespace

SentHistory::SentHistory(QString path) : mPath(std::move(path)) {}

QString SentHistory::key(const QString& database, bool toServer, qint64 id) const {
    return database + (toServer ? QStringLiteral("\x1f>") : QStringLiteral("\x1f<")) +
           QString::number(id);
}

void SentHistory::add(const SentEntry& entry) {
    mEntries.push_back(entry);
    QDateTime& last = mLast[key(entry.database, entry.toServer, entry.id)];
    if (!last.isValid() || last < entry.at)
        last = entry.at;
}

std::optional<QDateTime> SentHistory::lastSent(const QString& database, bool toServer,
                                               qint64 id) const {
    const auto it = mLast.constFind(key(database, toServer, id));
    if (it == mLast.constEnd())
        return std::nullopt;
    return *it;
}

QString SentHistory::load(const QDateTime& now) {
    mEntries.clear();
    mLast.clear();
    mWritable = true;
    QFile file(mPath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        mWritable = false;
        return QStringLiteral("No se pudo leer el historial de envíos ") +
               QDir::toNativeSeparators(mPath) + QStringLiteral(": ") + file.errorString() +
               QStringLiteral(". No se marcarán los documentos enviados antes.");
    }
    QList<QByteArray> lines;
    bool whole = file.size() <= kMaxFileSize;
    if (whole) {
        const QByteArray all = file.readAll();
        if (all.isEmpty())
            return {};
        lines = all.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        whole = !lines.isEmpty() && lines.first().trimmed() == kHeader;
    }
    file.close();

    int unreadable = whole ? 0 : int(lines.size());
    const QDateTime oldest = now.addDays(-kKeepDays);
    for (qsizetype i = 1; whole && i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const auto entry = parseLine(line);
        if (!entry) {
            ++unreadable;
            continue;
        }
        if (entry->at >= oldest)
            add(*entry);
    }
    if (whole && unreadable == 0)
        return {};

    // Kept as it was, beside the history, before the readable part replaces it.
    const QString copy =
        mPath + QStringLiteral(".ilegible-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::copy(mPath, copy)) {
        mWritable = false;
        return QStringLiteral("El historial de envíos ") + QDir::toNativeSeparators(mPath) +
               QStringLiteral(" no se pudo leer completo y tampoco copiar aparte; se deja como "
                              "está y no se guardarán envíos nuevos en él.");
    }
    const QString saved = save();
    QString text = QStringLiteral("El historial de envíos ") + QDir::toNativeSeparators(mPath) +
                   QStringLiteral(" no se pudo leer completo. Se guardó una copia en ") +
                   QDir::toNativeSeparators(copy) + QStringLiteral(" y se conservan ") +
                   QString::number(mEntries.size()) + QStringLiteral(" envíos legibles.");
    if (!saved.isEmpty())
        text += u'\n' + saved;
    return text;
}

QString SentHistory::save() {
    if (!mWritable)
        return {};
    QDir().mkpath(QFileInfo(mPath).absolutePath());
    QSaveFile file(mPath);
    if (file.open(QIODevice::WriteOnly)) {
        QByteArray out = kHeader + '\n';
        for (const SentEntry& e : mEntries) {
            const QStringList parts{e.at.toString(Qt::ISODate), e.toServer ? kToServer : kToBranch,
                                    QString::number(e.id),      escaped(e.database),
                                    escaped(e.concepto),        escaped(e.folio)};
            out += parts.join(u'\t').toUtf8() + '\n';
        }
        file.write(out);
        if (file.commit())
            return {};
    }
    return QStringLiteral("No se pudo guardar el historial de envíos en ") +
           QDir::toNativeSeparators(mPath) + QStringLiteral(": ") + file.errorString();
}

QString DefaultSentHistoryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zelma/enviados.txt");
}
