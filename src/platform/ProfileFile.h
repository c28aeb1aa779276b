#pragma once

#include <QString>

#ifdef _WIN32
// A value of an ini file through the Windows profile functions (GetPrivateProfileStringW).
QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& defaultValue);
#endif
