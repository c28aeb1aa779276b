#pragma once

#include <QString>

// Settings of the portable platform layer, read from the environment once, at first use.
struct PlatformSettings {
    QString commonAppData; // ZELMA_COMMON_APPDATA, else /var/lib
    QString registryFile;  // ZELMA_REGISTRY_FILE; empty means an empty registry

    static const PlatformSettings& get();
    // Tests change the environment between cases; this reads it again.
    static void reload();
};
