#pragma once

#include <QString>

// The Windows folder id (CSIDL_COMMON_APPDATA) of the common application-data folder.
constexpr int kCommonAppDataFolder = 0x23;

// The path of a Windows special folder given by its CSIDL number, empty when there is none.
// Outside Windows only the common application-data folder exists: the setting
// ZELMA_COMMON_APPDATA.
QString SpecialFolderPath(int csidl);
