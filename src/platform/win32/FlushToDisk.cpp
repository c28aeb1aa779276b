#include "platform/FlushToDisk.h"

#include <io.h>

bool FlushToDisk(int descriptor) {
    // FlushFileBuffers on the descriptor's handle; sets errno on failure.
    return ::_commit(descriptor) == 0;
}
