#pragma once

#include <QString>

// Makes the data written to an open file (a C descriptor, as QFile::handle() gives) reach the
// disk before the call returns. False when the system refuses; errno tells why.
bool FlushToDisk(int descriptor);

// Puts the file `from` in the place of `to`, in one step that leaves either the old file or the
// new one under that name. Empty when done; otherwise why not, in Spanish where the reason is
// known (see FileErrorReason).
QString RenameOver(const QString& from, const QString& to);
