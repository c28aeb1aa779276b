#include "platform/SharedLibrary.h"

#include <QFile>
#include <dlfcn.h>

LoadedLibrary LoadLibraryAt(const QString& path) {
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (module)
        return {module, {}};
    const char* error = ::dlerror();
    return {nullptr, error ? QString::fromLocal8Bit(error) : QString()};
}

void* LibraryFunction(void* module, const char* name) {
    return ::dlsym(module, name);
}

// The programs are linked with the client library here.
QStringList FirebirdClientFolders() {
    return {};
}
