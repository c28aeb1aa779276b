/*
 * Loads libraries, finds functions in them and names the files and folders concerned.
 * LoadLibraryAt gives a module or an error text, and LibraryFunction takes that module;
 * LibraryFileOf goes the other way, from an address to the file it was loaded from.
 * FirebirdClientFolders lists folders in order: the program's own, one under Program Files, then
 * the system's.
 */
#include "platform/SharedLibrary.h"

#include "platform/SpecialFolders.h"

#include <QDir>
#include <algorithm>
#include <shlobj.h>
#include <string>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

// The system's own text for an error code, without the closing line break.
QString SystemErrorText(DWORD code) {
    // The system allocates this buffer, so it must go back through LocalFree. It stays null when
    // the code has no text, which gives an empty string.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = buffer ? QString::fromWCharArray(buffer, qsizetype(length)) : QString();
    ::LocalFree(buffer);
    while (!text.isEmpty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
        text.chop(1);
    return text;
}

// The full path of a loaded module's file (the program's for null); empty on failure.
QString ModuleFileName(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A name that was cut returns the full buffer size, so only a smaller length is a whole
        // name; otherwise the buffer doubles.
        if (length < path.size())
            return QString::fromWCharArray(path.data(), qsizetype(length));
        path.resize(path.size() * 2);
    }
}

// The folder of this program's file.
QString ProgramFolder() {
    const QString path = ModuleFileName(nullptr);
    // Whichever separator comes last wins, and it is dropped: C:\App\tool.exe gives C:\App.
    // Without one both searches give -1 and the folder is empty.
    const qsizetype slash = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString SystemFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    // For a buffer too small the call returns the size it needs, which the upper bound below turns
    // into an empty result.
    const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    return length > 0 && length <= MAX_PATH ? QString::fromWCharArray(path, qsizetype(length))
                                            : QString();
}

} // namespace

// The libraries the file imports are looked for beside it first.
LoadedLibrary LoadLibraryAt(const QString& path) {
    // The altered search path works from the folder in this name, so the path should be absolute,
    // and Windows wants backslashes in it.
    const std::wstring nativePath = QDir::toNativeSeparators(path).toStdWString();
    if (HMODULE module =
            ::LoadLibraryExW(nativePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
        return {module, {}};
    // Read at once, before another system call can replace the code.
    const DWORD error = ::GetLastError();
    return {nullptr, u"error %1: %2"_s.arg(error).arg(SystemErrorText(error))};
}

void* LibraryFunction(void* module, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

QString LibraryFileOf(const void* address) {
    HMODULE module = nullptr;
    // Any address inside the module will do, such as that of one of its functions. The reference
    // count is left alone, so there is no handle to free.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module))
        return {};
    return ModuleFileName(module);
}

QStringList FirebirdClientFolders() {
    QStringList folders{ProgramFolder()};
    // The 64-bit folder for a 64-bit program.
    const QString programFiles = SpecialFolderPath(CSIDL_PROGRAM_FILES);
    // Without this check a failed lookup would add a path starting at the root of the current
    // drive.
    if (!programFiles.isEmpty())
        folders << programFiles + u"\\Firebird\\Firebird_3_0"_s;
    folders << SystemFolder();
    return folders;
}
