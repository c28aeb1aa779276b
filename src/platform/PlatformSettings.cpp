/*
 * Keeps one process-wide copy of the environment settings, filled at first use and overwritten by
 * reload().
 */
#include "platform/PlatformSettings.h"

#include <QtGlobal>

namespace {

PlatformSettings readSettings() {
    PlatformSettings s;
    // The default applies only when the variable is unset, not when it is empty.
    s.commonAppData = qEnvironmentVariable("ZELMA_COMMON_APPDATA", QStringLiteral("/var/lib"));
    s.registryFile = qEnvironmentVariable("ZELMA_REGISTRY_FILE");
    return s;
}

PlatformSettings& instance() {
    static PlatformSettings settings = readSettings();
    return settings;
}

} // namespace

const PlatformSettings& PlatformSettings::get() {
    return instance();
}

void PlatformSettings::reload() {
    instance() = readSettings();
}
