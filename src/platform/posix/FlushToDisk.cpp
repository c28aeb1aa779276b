/*
 * Forces a descriptor's written data to the disk; false when fsync fails.
 */
#include "platform/FlushToDisk.h"

#include <unistd.h>

bool FlushToDisk(int descriptor) {
    return ::fsync(descriptor) == 0;
}
