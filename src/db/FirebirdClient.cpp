#include "db/FirebirdClient.h"

#include <atomic>

#ifdef _WIN32
#include "platform/SharedLibrary.h"
#endif

namespace {

std::atomic<const FirebirdClient*> gLoaded{nullptr};

Firebird::IMaster* masterInterface() {
#ifdef _WIN32
    // Linked, the program would not start at all without the library: Windows would stop it
    // with its own loader message before the window could say anything.
    using Entry = Firebird::IMaster*(ISC_EXPORT*)();
    const auto entry = reinterpret_cast<Entry>(LoadLibraryFunction(
        QStringLiteral("fbclient.dll"), FirebirdClientFolders(), "fb_get_master_interface",
        QStringLiteral("la biblioteca cliente de Firebird")));
    return entry();
#else
    return Firebird::fb_get_master_interface();
#endif
}

} // namespace

const FirebirdClient& FirebirdClient::get() {
    // A throwing initialisation leaves the static to be initialised by the next call.
    static const FirebirdClient client = [] {
        Firebird::IMaster* master = masterInterface();
        return FirebirdClient{master, master->getUtilInterface(), master->getDispatcher()};
    }();
    gLoaded.store(&client, std::memory_order_release);
    return client;
}

const FirebirdClient* FirebirdClient::ifLoaded() {
    return gLoaded.load(std::memory_order_acquire);
}
