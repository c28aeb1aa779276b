/*
 * Asks the Win32 wrapper for the folder on Windows; elsewhere answers one id from the settings,
 * others with empty.
 */
#include "platform/SpecialFolders.h"

#include "platform/PlatformSettings.h"

#ifdef _WIN32
#include "platform/win32/Win32Api.h"

QString SpecialFolderPath(int csidl) {
    return QString::fromStdWString(win32::SpecialFolderPath(csidl));
}

#else

QString SpecialFolderPath(int csidl) {
    if (csidl == CSIDL_COMMON_APPDATA)
        return PlatformSettings::get().commonAppData;
    return {};
}

#endif
