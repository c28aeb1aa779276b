#include "db/FirebirdEntry.h"

#include "platform/SharedLibrary.h"

Firebird::IMaster* FirebirdMasterInterface() {
    // Linked, the program would not start at all without the library: Windows would stop it
    // with its own loader message before the window could say anything.
    using Entry = Firebird::IMaster*(ISC_EXPORT*)();
    const auto entry = reinterpret_cast<Entry>(LoadLibraryFunction(
        QStringLiteral("fbclient.dll"), FirebirdClientFolders(), "fb_get_master_interface",
        QStringLiteral("la biblioteca cliente de Firebird")));
    return entry();
}
