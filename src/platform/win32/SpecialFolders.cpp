/*
 * Looks up a Windows special folder by its CSIDL number; a failed lookup gives an empty string.
 */
#include "platform/SpecialFolders.h"

#include <shlobj.h>

// Stops the build if the program's own constant drifts from the system header's.
static_assert(kCommonAppDataFolder == CSIDL_COMMON_APPDATA);

QString SpecialFolderPath(int csidl) {
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return QString::fromWCharArray(path);
}
