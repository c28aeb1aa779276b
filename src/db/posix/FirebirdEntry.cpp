/*
 * Reaches the Firebird client library by direct linking, without loading it by name.
 */
#include "db/FirebirdEntry.h"

Firebird::IMaster* FirebirdMasterInterface() {
    return Firebird::fb_get_master_interface();
}

const void* FirebirdEntryAddress() {
    return reinterpret_cast<const void*>(&Firebird::fb_get_master_interface);
}
