// Installs the programs' crash trace, then crashes on purpose, so that windows-check.sh can
// find the dump the trace writes and read it back. Never part of the programs themselves.
//   crash-on-purpose access   an access violation
//   crash-on-purpose throw    a C++ exception nothing catches
#include "platform/CrashTrace.h"

#include <cstring>
#include <stdexcept>

namespace {

// Kept out of the optimiser's sight, so the write really happens.
int* volatile gNowhere = nullptr;

} // namespace

int main(int argc, char** argv) {
    InstallCrashTrace(CrashTraceFolder(), QStringLiteral("crash-on-purpose"),
                      CrashNotice::StandardError);
    if (argc > 1 && std::strcmp(argv[1], "throw") == 0)
        throw std::runtime_error("on purpose");
    *gNowhere = 1;
    return 0;
}
