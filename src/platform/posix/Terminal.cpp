#include "platform/Terminal.h"

#include <unistd.h>

bool StandardOutputTakesColour() {
    return isatty(STDOUT_FILENO) == 1;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

// Standard output is written byte for byte already.
void StandardOutputAsBytes() {}
