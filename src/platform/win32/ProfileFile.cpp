#include "platform/ProfileFile.h"

#include "platform/win32/Win32Api.h"

QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& defaultValue) {
    return QString::fromStdWString(win32::ProfileString(fileName.toStdWString(),
                                                        section.toStdWString(), key.toStdWString(),
                                                        defaultValue.toStdWString()));
}
