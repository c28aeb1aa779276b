/*
 * Reads keys and values under HKEY_LOCAL_MACHINE and writes nothing. Each query opens its key
 * through openKey, uses it and lets OwnedKey close it on return, so no handle outlives a call. A
 * key that cannot be opened, whether missing or refused, reads as absent: false, an empty list or
 * no value.
 */
#include "platform/SystemRegistry.h"

#include <memory>
#include <type_traits>
#include <windows.h>

namespace {

struct KeyClose {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using OwnedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

// On 64-bit Windows the 32-bit view holds the keys of 32-bit programs, where the ERP keeps its
// connections.
OwnedKey openKey(const QString& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.toStdWString().c_str(), 0,
                        KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return nullptr;
    return OwnedKey(key);
}

} // namespace

bool HasSystemRegistry() {
    return true;
}

bool SystemRegistryKeyExists(const QString& path) {
    return openKey(path) != nullptr;
}

QStringList SystemRegistrySubkeyNames(const QString& path) {
    QStringList names;
    const OwnedKey key = openKey(path);
    if (!key)
        return names;
    // A key name has at most 255 characters.
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // The call overwrites length with the name's own, without the NUL, so the full buffer size
        // must be set again for each key.
        DWORD length = 256;
        const LONG result =
            ::RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS)
            break;
        names.append(QString::fromWCharArray(name, qsizetype(length)));
    }
    return names;
}

std::optional<SystemRegistryData> SystemRegistryValue(const QString& path, const QString& name) {
    const OwnedKey key = openKey(path);
    if (!key)
        return std::nullopt;
    const std::wstring valueName = name.toStdWString();
    DWORD type = 0;
    DWORD size = 0;
    LONG result = ::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
    // The value may grow between the calls.
    QByteArray bytes;
    while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        bytes.resize(qsizetype(size));
        // With ERROR_MORE_DATA, size holds the bytes now needed: a value grown from 10 to 14 bytes
        // fails once, then fits on the next pass. After a success, size is what was read, less
        // than the buffer if the value shrank.
        result = ::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type,
                                    size ? reinterpret_cast<BYTE*>(bytes.data()) : nullptr, &size);
        if (result == ERROR_SUCCESS) {
            bytes.resize(qsizetype(size));
            return SystemRegistryData{quint32(type), bytes};
        }
    }
    return std::nullopt;
}
