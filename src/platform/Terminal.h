#pragma once

// Whether standard output is a terminal (not a file or a pipe), and one that takes ANSI colour
// sequences: on Windows the console is switched to read them, and says whether it can.
bool StandardOutputTakesColour();
