/*
 * Reads registry keys, folders, profile values, names and version numbers from Windows and returns
 * them as standard strings and structs. No state is kept between calls. The registry functions
 * share openKey, whose owned handle is closed when each of them returns. QuerySystemVersion
 * gathers the numbers that DescribeSystem, which asks nothing of the system itself, turns into
 * text. A module from LoadLibraryAt goes on to LibraryFunction, and its error code can go to
 * SystemErrorText.
 */
#include "platform/win32/Win32Api.h"

// Winsock's header must come before windows.h.
#include <winsock2.h>

#include <memory>
#include <shlobj.h>
#include <type_traits>
#include <windows.h>

namespace win32 {

namespace {

struct KeyClose {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using OwnedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

OwnedKey openKey(const std::wstring& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return nullptr;
    return OwnedKey(key);
}

} // namespace

bool RegistryKeyExists(const std::wstring& path) {
    return openKey(path) != nullptr;
}

std::vector<std::wstring> RegistrySubkeyNames(const std::wstring& path) {
    std::vector<std::wstring> names;
    const OwnedKey key = openKey(path);
    if (!key)
        return names;
    // A key name has at most 255 characters.
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        const LONG result =
            ::RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

std::optional<RegistryData> RegistryValue(const std::wstring& path, const std::wstring& name) {
    const OwnedKey key = openKey(path);
    if (!key)
        return std::nullopt;
    RegistryData value;
    DWORD size = 0;
    LONG result = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, nullptr, &size);
    // The value may grow between the calls.
    while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        // The first call had no buffer and only asked for the size. Each pass makes room for the
        // latest size reported, until the value fits.
        value.bytes.resize(size);
        result = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type,
                                    size ? value.bytes.data() : nullptr, &size);
        if (result == ERROR_SUCCESS) {
            value.bytes.resize(size);
            return value;
        }
    }
    return std::nullopt;
}

std::wstring SpecialFolderPath(int csidl) {
    wchar_t path[MAX_PATH + 1] = {};
    // SHGFP_TYPE_CURRENT asks where the folder is now, after any redirection, not for its default
    // place.
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return path;
}

std::wstring ProfileString(const std::wstring& fileName, const std::wstring& section,
                           const std::wstring& key, const std::wstring& defaultValue) {
    std::wstring value(256, L'\0');
    // With 256 characters, a result of 254 is whole and is returned; 255 may be a cut value, so
    // the buffer doubles to 512 and the value is read again. A value of exactly 255 characters
    // takes that second read too.
    for (;;) {
        const DWORD length =
            ::GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(),
                                       value.data(), DWORD(value.size()), fileName.c_str());
        // A value cut to fit comes back one short of the buffer.
        if (length + 1 < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(value.size() * 2);
    }
}

std::wstring ComputerName() {
    wchar_t name[256] = {};
    DWORD length = 256;
    if (!::GetComputerNameW(name, &length))
        return {};
    return std::wstring(name, length);
}

std::wstring UserName() {
    wchar_t name[256] = {};
    DWORD length = 256;
    if (!::GetUserNameW(name, &length) || length == 0)
        return {};
    return std::wstring(name, length - 1); // the length counts the closing NUL
}

std::string LocalIPAddress() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return " ";
    std::string address;
    // One byte more than gethostname may fill, so the zeroed last byte ends the name even if it is
    // cut.
    char host[257] = {};
    if (::gethostname(host, 256) == 0) {
        const hostent* entry = ::gethostbyname(host);
        if (entry && entry->h_addrtype == AF_INET && entry->h_addr_list[0]) {
            in_addr first;
            memcpy(&first, entry->h_addr_list[0], sizeof first);
            // inet_ntoa answers in a buffer that Winsock owns and reuses, so the text is copied at
            // once.
            address = ::inet_ntoa(first);
        }
    }
    ::WSACleanup();
    return address;
}

SystemVersion QuerySystemVersion() {
    // GetVersionExW answers what the program's manifest claims to support; the system's own
    // call tells the truth.
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto call = ntdll ? reinterpret_cast<RtlGetVersionCall>(
                                  reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                            : nullptr;
    if (!call || call(&info) != 0) {
        // The failed call may have left the structure partly filled, so it is cleared, and its
        // size, which GetVersionExW checks, is set again.
        info = {};
        info.dwOSVersionInfoSize = sizeof info;
        ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
    }
    SystemVersion version;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
    version.servicePack = info.wServicePackMajor;
    version.server = info.wProductType != VER_NT_WORKSTATION;
    BOOL wow64 = FALSE;
    version.wide = sizeof(void*) == 8 || (::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64);
    return version;
}

std::string DescribeSystem(const SystemVersion& v) {
    // Version 6.1 becomes 601 and 10.0 becomes 1000, one number for the switch. It is unambiguous
    // while minor stays below 100.
    const unsigned number = v.major * 100 + v.minor;
    std::string name;
    switch (number) {
    case 500:
        name = "Windows 2000";
        break;
    case 501:
        name = "Windows XP";
        break;
    case 502:
        // Outside the servers, 5.2 is the 64-bit edition of Windows XP.
        name = v.server ? "Windows Server 2003" : "Windows XP";
        break;
    case 600:
        name = v.server ? "Windows Server 2008" : "Windows Vista";
        break;
    case 601:
        name = v.server ? "Windows Server 2008 R2" : "Windows 7";
        break;
    case 602:
        name = v.server ? "Windows Server 2012" : "Windows 8";
        break;
    case 603:
        name = v.server ? "Windows Server 2012 R2" : "Windows 8.1";
        break;
    case 1000:
        // At 10.0 the version no longer tells the releases apart, so the build decides, the
        // highest threshold first. Server build 20348 gives 2022, 17763 gives 2019 and 14393 falls
        // through to 2016; on a workstation 19045 is Windows 10 and 22631 is Windows 11.
        if (v.server)
            name = v.build >= 20348   ? "Windows Server 2022"
                   : v.build >= 17763 ? "Windows Server 2019"
                                      : "Windows Server 2016";
        else
            name = v.build >= 22000 ? "Windows 11" : "Windows 10";
        break;
    default:
        name = "Windows";
    }
    if (v.servicePack > 0)
        name += " Service Pack " + std::to_string(v.servicePack);
    return name + " (Version " + std::to_string(v.major) + '.' + std::to_string(v.minor) +
           ", Build " + std::to_string(v.build) + ", " +
           (v.wide ? "64-bit Edition" : "32-bit Edition") + ')';
}

std::string ProgramFileVersion() {
    // The resource itself (version type, id 1), copied: VerQueryValueW may write into it.
    const HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    const HGLOBAL loaded = found ? ::LoadResource(nullptr, found) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data)
        return {};
    const DWORD size = ::SizeofResource(nullptr, found);
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(data),
                                    static_cast<const unsigned char*>(data) + size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        !fixed || length < sizeof *fixed)
        return {};
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + '.' +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + '.' +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + '.' +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}

LoadedLibrary LoadLibraryAt(const std::wstring& path) {
    LoadedLibrary result;
    result.module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The code must be read before another Windows call replaces it; on success error keeps its 0.
    if (!result.module)
        result.error = ::GetLastError();
    return result;
}

void* LibraryFunction(void* module, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

std::wstring SystemErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // The system allocates the text, so the buffer argument is really the address of a pointer,
    // hence the cast, and LocalFree must release it. FORMAT_MESSAGE_IGNORE_INSERTS leaves
    // placeholders such as %1 as they stand, since no arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // For a code without a text the call returns 0 and buffer stays null, so the result is empty.
    std::wstring text(buffer ? buffer : L"", length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}

std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    // A path that does not fit is cut, and the returned length then equals the buffer's size: 260
    // of 260 doubles the buffer to 520 and asks again. A smaller length means the path is whole.
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The folder comes without its closing separator: C:\App\tool.exe gives C:\App.
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring SystemFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, above MAX_PATH, and path
    // holds no usable text.
    return length > 0 && length <= MAX_PATH ? std::wstring(path, length) : std::wstring();
}

} // namespace win32
