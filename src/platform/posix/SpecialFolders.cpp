#include "platform/SpecialFolders.h"

#include "platform/PlatformSettings.h"

QString SpecialFolderPath(int csidl) {
    if (csidl == CSIDL_COMMON_APPDATA)
        return PlatformSettings::get().commonAppData;
    return {};
}
