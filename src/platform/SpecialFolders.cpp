#include "platform/SpecialFolders.h"

#include "platform/PlatformSettings.h"

#ifdef _WIN32

QString SpecialFolderPath(int csidl) {
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return QString::fromWCharArray(path);
}

#else

QString SpecialFolderPath(int csidl) {
    if (csidl == CSIDL_COMMON_APPDATA)
        return PlatformSettings::get().commonAppData;
    return {};
}

#endif
