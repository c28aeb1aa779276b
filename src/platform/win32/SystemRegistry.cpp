#include "platform/SystemRegistry.h"

#include "platform/win32/Win32Api.h"

bool HasSystemRegistry() {
    return true;
}

bool SystemRegistryKeyExists(const QString& path) {
    return win32::RegistryKeyExists(path.toStdWString());
}

QStringList SystemRegistrySubkeyNames(const QString& path) {
    QStringList names;
    for (const std::wstring& name : win32::RegistrySubkeyNames(path.toStdWString()))
        names.append(QString::fromStdWString(name));
    return names;
}

std::optional<SystemRegistryData> SystemRegistryValue(const QString& path, const QString& name) {
    const auto found = win32::RegistryValue(path.toStdWString(), name.toStdWString());
    if (!found)
        return std::nullopt;
    return SystemRegistryData{quint32(found->type),
                              QByteArray(reinterpret_cast<const char*>(found->bytes.data()),
                                         qsizetype(found->bytes.size()))};
}
