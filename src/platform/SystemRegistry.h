#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The machine's own HKEY_LOCAL_MACHINE in its 32-bit view (RegOpenKeyExW with KEY_READ |
// KEY_WOW64_32KEY), asked at each read; Registry stands on it where the system keeps one.
bool HasSystemRegistry(); // Windows only
bool SystemRegistryKeyExists(const QString& path);
QStringList SystemRegistrySubkeyNames(const QString& path);
struct SystemRegistryData {
    quint32 type = 0; // REG_SZ, REG_DWORD, ...
    QByteArray bytes;
};
// Empty when the key or the value does not exist.
std::optional<SystemRegistryData> SystemRegistryValue(const QString& path, const QString& name);
