#pragma once

#include <QString>
#include <QStringList>

// A function of a shared library that the program loads when it first needs it rather than at
// its start, so that a missing library is one more failure the program reports in its own
// words. The library is looked for in the folders in turn and stays loaded for the life of the
// process. Throws ZelmaError, in Spanish, naming the library (described as `what`) and every
// folder looked in when none holds it, and the reason when the file there does not load or
// lacks the function.
void* LoadLibraryFunction(const QString& fileName, const QStringList& folders, const char* function,
                          const QString& what);

// Where the programs look for the Firebird client library on Windows: their own folder, the
// folder of a 64-bit Firebird 3 installation, the system folder. Empty elsewhere, where the
// programs are linked with it.
QStringList FirebirdClientFolders();

// The system's part: a library loaded by its full path, or why not; and a function of a loaded
// library, null when it lacks it.
struct LoadedLibrary {
    void* module = nullptr;
    QString failure;
};
LoadedLibrary LoadLibraryAt(const QString& path);
void* LibraryFunction(void* module, const char* name);

// The file of the loaded library (or program) that holds this address; empty when the system
// cannot tell.
QString LibraryFileOf(const void* address);
