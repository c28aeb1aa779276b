#pragma once

#include <QString>

// Read-only ini file with the rules of the Windows profile functions (platform/ProfileFile.h):
// section and key names compared without regard to case, the first matching section and key
// win, blanks around names and values dropped, one pair of enclosing quotes removed from a
// value, no comments after a value. The file is never written; a missing file reads as empty.
class IniFile {
public:
    explicit IniFile(const QString& fileName) : mFileName(fileName) {}

    const QString& fileName() const { return mFileName; }
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

private:
    QString mFileName;
};
