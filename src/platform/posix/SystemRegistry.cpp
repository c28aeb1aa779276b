#include "platform/SystemRegistry.h"

// No registry here: Registry reads an export file instead.
bool HasSystemRegistry() {
    return false;
}

bool SystemRegistryKeyExists(const QString&) {
    return false;
}

QStringList SystemRegistrySubkeyNames(const QString&) {
    return {};
}

std::optional<SystemRegistryData> SystemRegistryValue(const QString&, const QString&) {
    return std::nullopt;
}
