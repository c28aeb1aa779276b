/*
 * Supplies two disk steps, forcing a descriptor's data out and renaming one file over another; the
 * rename returns an empty string on success and the reason otherwise.
 */
#include "platform/FileOnDisk.h"

#include "platform/WholeFile.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

bool FlushToDisk(int descriptor) {
    return ::fsync(descriptor) == 0;
}

QString RenameOver(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    // Copied before strerror and the text conversion, which may change errno.
    const int error = errno;
    return FileErrorReason(error, QString::fromLocal8Bit(std::strerror(error)));
}
