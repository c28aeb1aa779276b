#include "db/FirebirdClient.h"

const FirebirdClient& FirebirdClient::get() {
    static const FirebirdClient client = [] {
        Firebird::IMaster* master = Firebird::fb_get_master_interface();
        return FirebirdClient{master, master->getUtilInterface(), master->getDispatcher()};
    }();
    return client;
}
