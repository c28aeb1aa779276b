#pragma once

#include <QString>

#ifdef _WIN32
#include <shlobj.h>
#else
// The Windows folder id of the common application-data folder.
constexpr int CSIDL_COMMON_APPDATA = 0x23;
#endif

// The path of a Windows special folder given by its CSIDL number, empty when there is none.
// Outside Windows only the common application-data folder exists: the setting
// ZELMA_COMMON_APPDATA.
QString SpecialFolderPath(int csidl);
