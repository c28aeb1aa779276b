/*
 * Loads shared libraries, finds functions in them and names the file an address belongs to, all
 * through the dynamic linker.
 */
#include "platform/SharedLibrary.h"

#include <QFile>
#include <dlfcn.h>

LoadedLibrary LoadLibraryAt(const QString& path) {
    // RTLD_NOW makes a library with an unresolved symbol fail here rather than at a later call;
    // RTLD_LOCAL keeps its symbols from being used to resolve libraries loaded afterwards.
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (module)
        return {module, {}};
    const char* error = ::dlerror();
    return {nullptr, error ? QString::fromLocal8Bit(error) : QString()};
}

void* LibraryFunction(void* module, const char* name) {
    return ::dlsym(module, name);
}

QString LibraryFileOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    return QFile::decodeName(info.dli_fname);
}

// The programs are linked with the client library here.
QStringList FirebirdClientFolders() {
    return {};
}
