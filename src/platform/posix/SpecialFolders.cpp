/*
 * Knows a single folder here, the common application data taken from PlatformSettings; other ids
 * give an empty path.
 */
#include "platform/SpecialFolders.h"

#include "platform/PlatformSettings.h"

QString SpecialFolderPath(int csidl) {
    if (csidl == kCommonAppDataFolder)
        return PlatformSettings::get().commonAppData;
    return {};
}
