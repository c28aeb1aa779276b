/*
 * Answers ini lookups by handing the stored file name to ReadProfileString on each call.
 */
#include "config/IniFile.h"

#include "platform/ProfileFile.h"

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    return ReadProfileString(mFileName, section, key, defaultValue);
}
