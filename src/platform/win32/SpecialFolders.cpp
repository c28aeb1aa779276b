#include "platform/SpecialFolders.h"

#include "platform/win32/Win32Api.h"

QString SpecialFolderPath(int csidl) {
    return QString::fromStdWString(win32::SpecialFolderPath(csidl));
}
