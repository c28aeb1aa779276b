#include "db/FirebirdEntry.h"

#include "platform/SharedLibrary.h"

#include <atomic>

namespace {

using Entry = Firebird::IMaster*(ISC_EXPORT*)();
std::atomic<Entry> gEntry{nullptr};

} // namespace

Firebird::IMaster* FirebirdMasterInterface() {
    // Linked, the program would not start at all without the library: Windows would stop it
    // with its own loader message before the window could say anything.
    const auto entry = reinterpret_cast<Entry>(LoadLibraryFunction(
        QStringLiteral("fbclient.dll"), FirebirdClientFolders(), "fb_get_master_interface",
        QStringLiteral("la biblioteca cliente de Firebird")));
    gEntry.store(entry);
    return entry();
}

const void* FirebirdEntryAddress() {
    return reinterpret_cast<const void*>(gEntry.load());
}
