/*
 * Tries the folders in order and commits to the first one that holds the file: a failed load or a
 * missing function there throws at once, and later folders are not tried.
 */
#include "platform/SharedLibrary.h"

#include "seams/Error.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

void* LoadLibraryFunction(const QString& fileName, const QStringList& folders,
                          const char* functionName, const QString& what) {
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(fileName);
        // An empty folder name would make the path relative to the current directory, so it is
        // skipped even if the file is there.
        if (folder.isEmpty() || !QFileInfo(path).isFile())
            continue;
        const LoadedLibrary library = LoadLibraryAt(path);
        const QString shown = QDir::toNativeSeparators(path);
        if (!library.module)
            throw ZelmaError(u"No se pudo cargar %1 (%2):\r%3"_s.arg(what, shown, library.failure));
        if (void* found = LibraryFunction(library.module, functionName))
            return found;
        throw ZelmaError(u"%1 no es %2: le falta la función %3."_s.arg(
            shown, what, QString::fromLatin1(functionName)));
    }
    QStringList shown;
    for (const QString& folder : folders)
        if (!folder.isEmpty())
            shown << QDir::toNativeSeparators(folder);
    throw ZelmaError(
        u"No se encontró %1 (%2). Se buscó en:\r%3"_s.arg(what, fileName, shown.join(u'\r')));
}
