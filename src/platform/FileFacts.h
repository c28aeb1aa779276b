#pragma once

#include <QString>

// What the system tells of a file before it is opened.
struct FileFacts {
    bool exists = false;
    bool regular = false;       // a plain file, not a folder or device
    bool othersMayRead = false; // anyone but the owner may read or change it
};

// On Windows access is decided by the folder's access lists, which a file's own mode does not
// describe: othersMayRead stays false there.
FileFacts StatFile(const QString& path);
