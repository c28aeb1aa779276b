#pragma once

#include <QIODevice>
#include <memory>

enum class StandardStream { Output, Error };

// Standard output or standard error as a device for the program's text, which comes as UTF-8.
// A file or a pipe gets those bytes unchanged. A Windows console gets the text itself, as
// UTF-16 through WriteConsoleW: handed the bytes it would read them in its own code page and
// break every accented letter. Every write reaches the stream at once.
std::unique_ptr<QIODevice> OpenStandardStream(StandardStream which);
