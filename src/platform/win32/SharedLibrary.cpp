#include "platform/SharedLibrary.h"

#include "platform/win32/Win32Api.h"

#include <QDir>

using namespace Qt::StringLiterals;

LoadedLibrary LoadLibraryAt(const QString& path) {
    const win32::LoadedLibrary library =
        win32::LoadLibraryAt(QDir::toNativeSeparators(path).toStdWString());
    if (library.module)
        return {library.module, {}};
    return {nullptr, u"error %1: %2"_s.arg(library.error)
                         .arg(QString::fromStdWString(win32::SystemErrorText(library.error)))};
}

void* LibraryFunction(void* module, const char* name) {
    return win32::LibraryFunction(module, name);
}

QStringList FirebirdClientFolders() {
    QStringList folders{QString::fromStdWString(win32::ProgramFolder())};
    // CSIDL_PROGRAM_FILES: the 64-bit folder for a 64-bit program.
    const QString programFiles = QString::fromStdWString(win32::SpecialFolderPath(0x26));
    if (!programFiles.isEmpty())
        folders << programFiles + u"\\Firebird\\Firebird_3_0"_s;
    folders << QString::fromStdWString(win32::SystemFolder());
    return folders;
}
