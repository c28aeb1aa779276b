#pragma once

// The Windows calls of the platform layer, each in a thin function with plain C++ types, so
// that they are tested under Windows (or Wine) without Qt. Compiled only on Windows.

#include <optional>
#include <string>
#include <vector>

namespace win32 {

// HKEY_LOCAL_MACHINE, read only, in the 32-bit view (KEY_READ | KEY_WOW64_32KEY): on 64-bit
// Windows the keys of 32-bit programs, where the ERP keeps its connections.
struct RegistryData {
    unsigned long type = 0; // REG_SZ, REG_DWORD, ...
    std::vector<unsigned char> bytes;
};
bool RegistryKeyExists(const std::wstring& path);
std::vector<std::wstring> RegistrySubkeyNames(const std::wstring& path);
// Empty when the key or the value does not exist.
std::optional<RegistryData> RegistryValue(const std::wstring& path, const std::wstring& name);

// A special folder by its CSIDL number (SHGetFolderPathW), empty when there is none.
std::wstring SpecialFolderPath(int csidl);

// GetPrivateProfileStringW on the file, whole however long the value.
std::wstring ProfileString(const std::wstring& fileName, const std::wstring& section,
                           const std::wstring& key, const std::wstring& defaultValue);

std::wstring ComputerName(); // GetComputerNameW; empty when unknown
std::wstring UserName();     // GetUserNameW; empty when unknown
// The first IPv4 address of the host's own name; " " when Windows Sockets does not start,
// empty when the name has no address.
std::string LocalIPAddress();

struct SystemVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
    unsigned servicePack = 0;
    bool server = false;
    bool wide = false; // a 64-bit system
};
SystemVersion QuerySystemVersion();
// "Windows 10 (Version 10.0, Build 19045, 64-bit Edition)", with " Service Pack N" after the
// name when one is installed.
std::string DescribeSystem(const SystemVersion& version);

// The file version of this program's version resource, "major.minor.release.build"; empty when
// it has none.
std::string ProgramFileVersion();

// LoadLibraryExW of a file by its full path, the libraries it imports looked for beside it
// first (LOAD_WITH_ALTERED_SEARCH_PATH); on failure a null module and GetLastError's code.
struct LoadedLibrary {
    void* module = nullptr;
    unsigned long error = 0;
};
LoadedLibrary LoadLibraryAt(const std::wstring& path);
void* LibraryFunction(void* module, const char* name); // GetProcAddress; null when missing
// The system's own text for an error code (FormatMessageW), without the closing line break.
std::wstring SystemErrorText(unsigned long code);
std::wstring ProgramFolder(); // the folder of this program's file
std::wstring SystemFolder();  // GetSystemDirectoryW

} // namespace win32
