#pragma once

// Makes the data written to an open file (a C descriptor, as QFile::handle() gives) reach the
// disk before the call returns. False when the system refuses; errno tells why.
bool FlushToDisk(int descriptor);
