#pragma once

// Whether standard output is a terminal (not a file or a pipe), and one that takes ANSI colour
// sequences: on Windows the console is switched to read them, and says whether it can.
bool StandardOutputTakesColour();

// Whether standard error is a terminal that a line rewritten in place ("\r") reaches, rather
// than a file or a pipe.
bool StandardErrorIsTerminal();

// Whether standard output is a terminal (a console on Windows), whatever it does with colour.
bool StandardOutputIsTerminal();

// Standard output written byte for byte: the C runtime of Windows would otherwise turn every
// "\n" into "\r\n", so a CSV report's own "\r\n" would end lines with "\r\r\n" there and
// the reports would differ from one system to the other.
void StandardOutputAsBytes();
