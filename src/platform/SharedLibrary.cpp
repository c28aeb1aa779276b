#include "platform/SharedLibrary.h"

#include "platform/Error.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include "platform/win32/Win32Api.h"
#else
#include <dlfcn.h>
#endif

using namespace Qt::StringLiterals;

namespace {

struct Loaded {
    void* module = nullptr;
    QString failure; // why the file did not load
};

Loaded load(const QString& path) {
#ifdef _WIN32
    const win32::LoadedLibrary library =
        win32::LoadLibraryAt(QDir::toNativeSeparators(path).toStdWString());
    if (library.module)
        return {library.module, {}};
    return {nullptr, u"error %1: %2"_s.arg(library.error)
                         .arg(QString::fromStdWString(win32::SystemErrorText(library.error)))};
#else
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (module)
        return {module, {}};
    const char* error = ::dlerror();
    return {nullptr, error ? QString::fromLocal8Bit(error) : QString()};
#endif
}

void* function(void* module, const char* name) {
#ifdef _WIN32
    return win32::LibraryFunction(module, name);
#else
    return ::dlsym(module, name);
#endif
}

} // namespace

void* LoadLibraryFunction(const QString& fileName, const QStringList& folders,
                          const char* functionName, const QString& what) {
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(fileName);
        if (folder.isEmpty() || !QFileInfo(path).isFile())
            continue;
        const Loaded library = load(path);
        const QString shown = QDir::toNativeSeparators(path);
        if (!library.module)
            throw ZelmaError(u"No se pudo cargar %1 (%2):\r%3"_s.arg(what, shown, library.failure));
        if (void* found = function(library.module, functionName))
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

QStringList FirebirdClientFolders() {
#ifdef _WIN32
    QStringList folders{QString::fromStdWString(win32::ProgramFolder())};
    // CSIDL_PROGRAM_FILES: the 64-bit folder for a 64-bit program.
    const QString programFiles = QString::fromStdWString(win32::SpecialFolderPath(0x26));
    if (!programFiles.isEmpty())
        folders << programFiles + u"\\Firebird\\Firebird_3_0"_s;
    folders << QString::fromStdWString(win32::SystemFolder());
    return folders;
#else
    return {};
#endif
}
