/*
 * Asks Windows about the machine and the running program and gives the answers as Qt strings. Each
 * call asks afresh, and no state is kept between calls. SystemDescription hands the numbers from
 * QuerySystemVersion to DescribeWindows for the wording, while the other functions stand alone. A
 * failure shows in the text returned: empty for the program version and the computer name,
 * "Unknown" for the user, a single space when Winsock does not start.
 */
#include "platform/SystemInfo.h"

// Winsock's header must come before windows.h.
#include <winsock2.h>

#include <QByteArray>
#include <cstring>
#include <windows.h>

namespace {

WindowsVersion QuerySystemVersion() {
    // GetVersionExW answers what the program's manifest claims to support; the system's own
    // call tells the truth.
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // ntdll.dll is loaded in every Windows process, so its handle is looked up without loading
    // anything or taking a reference to release.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto call = ntdll ? reinterpret_cast<RtlGetVersionCall>(
                                  reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                            : nullptr;
    if (!call || call(&info) != 0) {
        info = {};
        info.dwOSVersionInfoSize = sizeof info;
        ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
    }
    WindowsVersion version;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
    version.servicePack = info.wServicePackMajor;
    version.server = info.wProductType != VER_NT_WORKSTATION;
    BOOL wow64 = FALSE;
    // A 64-bit process runs only on 64-bit Windows; a 32-bit one is on a 64-bit system when it
    // runs under WOW64.
    version.wide = sizeof(void*) == 8 || (::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64);
    return version;
}

} // namespace

// The file version of this program's version resource.
QString ProgramVersion() {
    // The resource itself (version type, id 1), copied: VerQueryValueW may write into it.
    const HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    const HGLOBAL loaded = found ? ::LoadResource(nullptr, found) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data)
        return {};
    QByteArray copy(static_cast<const char*>(data), qsizetype(::SizeofResource(nullptr, found)));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // On success fixed points into copy, so copy must outlive its use. Each half of the version
    // packs two 16-bit numbers: 0x00020005 in dwFileVersionMS gives "2.5".
    if (!::VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        !fixed || length < sizeof *fixed)
        return {};
    return QStringLiteral("%1.%2.%3.%4")
        .arg(HIWORD(fixed->dwFileVersionMS))
        .arg(LOWORD(fixed->dwFileVersionMS))
        .arg(HIWORD(fixed->dwFileVersionLS))
        .arg(LOWORD(fixed->dwFileVersionLS));
}

QString ComputerName() {
    wchar_t name[256] = {};
    DWORD length = 256;
    // On success the length leaves out the closing NUL, unlike GetUserNameW's.
    if (!::GetComputerNameW(name, &length))
        return {};
    return QString::fromWCharArray(name, qsizetype(length));
}

QString WindowsUserName() {
    wchar_t name[256] = {};
    DWORD length = 256;
    // The length counts the closing NUL.
    if (!::GetUserNameW(name, &length) || length <= 1)
        return QStringLiteral("Unknown");
    return QString::fromWCharArray(name, qsizetype(length - 1));
}

QString LocalIPAddress() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return QStringLiteral(" ");
    QString address;
    char host[257] = {};
    if (::gethostname(host, 256) == 0) {
        const hostent* entry = ::gethostbyname(host);
        if (entry && entry->h_addrtype == AF_INET && entry->h_addr_list[0]) {
            in_addr first;
            // The entry belongs to Winsock, so the address is copied out of it before WSACleanup.
            std::memcpy(&first, entry->h_addr_list[0], sizeof first);
            address = QString::fromLatin1(::inet_ntoa(first));
        }
    }
    ::WSACleanup();
    return address;
}

QString SystemDescription() {
    return DescribeWindows(QuerySystemVersion());
}
