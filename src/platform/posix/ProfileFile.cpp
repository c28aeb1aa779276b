/*
 * Looks up one value in an INI-style file by decoding the whole text and scanning its lines for
 * the first matching key in the first matching section; the caller's default answers when the
 * file, section or key is not found.
 */
#include "platform/ProfileFile.h"

#include "platform/TextFile.h"

#include <QFile>
#include <QStringList>

QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& defaultValue) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    bool inSection = false;
    bool sectionSeen = false;
    for (const QString& raw : DecodeTextFile(file.readAll()).split(u'\n')) {
        // Also drops the "\r" that splitting at "\n" leaves on Windows lines.
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            // Only the first section of that name is searched.
            if (sectionSeen)
                break;
            const qsizetype close = line.indexOf(u']');
            // For "[ Main ]" close is 7, so six characters are taken and trimmed to "Main";
            // without a "]" the rest of the line is the name.
            const QString name = line.sliced(1, (close < 0 ? line.size() : close) - 1).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            sectionSeen = inSection;
            continue;
        }
        if (!inSection)
            continue;
        // The first "=" divides the line, so the value may contain others.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || line.first(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.sliced(equals + 1).trimmed();
        // The size test keeps a lone quote from counting as a pair. One matching pair is removed,
        // and spaces inside it stay.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.sliced(1, value.size() - 2);
        return value;
    }
    return defaultValue;
}
