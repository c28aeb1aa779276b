#include "platform/FileOnDisk.h"

#include "platform/WholeFile.h"

#include <filesystem>
#include <io.h>
#include <system_error>

bool FlushToDisk(int descriptor) {
    // FlushFileBuffers on the descriptor's handle; sets errno on failure.
    return ::_commit(descriptor) == 0;
}

QString RenameOver(const QString& from, const QString& to) {
    // MoveFileExW with MOVEFILE_REPLACE_EXISTING beneath, on the wide names.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdWString()),
                            std::filesystem::path(to.toStdWString()), ec);
    if (!ec)
        return {};
    // A Windows code, not an errno: its own text is in the user's language.
    return FileErrorReason(-1, QString::fromLocal8Bit(ec.message()));
}
