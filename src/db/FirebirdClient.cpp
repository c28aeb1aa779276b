/*
 * Looks up the Firebird client interfaces once per process and shares them through get(). A
 * separate atomic pointer lets ifLoaded() answer without starting a load.
 */
#include "db/FirebirdClient.h"

#include "db/FirebirdEntry.h"
#include "platform/SharedLibrary.h"

#include <atomic>

namespace {

std::atomic<const FirebirdClient*> gLoaded{nullptr};

} // namespace

const FirebirdClient& FirebirdClient::get() {
    // A throwing initialisation leaves the static to be initialised by the next call.
    static const FirebirdClient client = [] {
        Firebird::IMaster* master = FirebirdMasterInterface();
        return FirebirdClient{master, master->getUtilInterface(), master->getDispatcher()};
    }();
    // Pairs with the acquire in ifLoaded(): a thread that sees the pointer also sees the finished
    // struct.
    gLoaded.store(&client, std::memory_order_release);
    return client;
}

const FirebirdClient* FirebirdClient::ifLoaded() {
    return gLoaded.load(std::memory_order_acquire);
}

QString FirebirdClient::fileName() const {
    const void* entry = FirebirdEntryAddress();
    return entry ? LibraryFileOf(entry) : QString();
}

QString FirebirdClient::version() const {
    // The low byte is the minor version and the bits above it the major: 0x0400 gives "4.0".
    const unsigned packed = util->getClientVersion();
    return QStringLiteral("%1.%2").arg(packed >> 8).arg(packed & 0xFF);
}
