#include "platform/SpecialFolders.h"

#include "platform/win32/Win32Api.h"

#include <shlobj.h>

static_assert(kCommonAppDataFolder == CSIDL_COMMON_APPDATA);

QString SpecialFolderPath(int csidl) {
    return QString::fromStdWString(win32::SpecialFolderPath(csidl));
}
