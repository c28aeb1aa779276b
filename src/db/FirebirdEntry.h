#pragma once

#include <firebird/Interface.h>

// The client library's master interface. Where the system's packages carry the library the
// programs are linked with it; on Windows it is loaded at the first call, which throws
// ZelmaError, in Spanish, naming it and the folders looked in when it cannot be loaded.
Firebird::IMaster* FirebirdMasterInterface();
// The library's entry point once found, to tell which file it came from; null before.
const void* FirebirdEntryAddress();
