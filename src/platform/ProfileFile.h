#pragma once

#include <QString>

// A value of an ini file with the rules of the Windows profile functions: section and key names
// compared without regard to case, the first matching section and key win, blanks around names
// and values dropped, one pair of enclosing quotes removed from a value, no comments after a
// value. The file is read at each call and never written; a missing file gives the default.
// On Windows the system reads it (GetPrivateProfileStringW).
QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& defaultValue);
