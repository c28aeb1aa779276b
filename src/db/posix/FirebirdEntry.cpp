#include "db/FirebirdEntry.h"

Firebird::IMaster* FirebirdMasterInterface() {
    return Firebird::fb_get_master_interface();
}
