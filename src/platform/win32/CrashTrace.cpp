/*
 * Turns an unhandled exception or a call of std::terminate into a minidump, a message to the user
 * and the end of the process. InstallCrashTrace stores the folder, the program name and the kind
 * of notice in globals, then registers both handlers. Both lead to report, which lets the first
 * failure through writeDump and tell and then terminates the process. Paths and messages are built
 * in stack buffers from those globals.
 */
#include "platform/CrashTrace.h"

#include <QDir>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>
#include <windows.h>
// After windows.h, which it needs.
#include <dbghelp.h>

namespace {

// Made at installation: the handler runs in a damaged process and allocates nothing.
std::wstring gFolder;
std::wstring gProgram;
CrashNotice gNotice = CrashNotice::Window;
// Goes from 0 to 1 at the first report and is never reset.
volatile LONG gEntered = 0;

// Makes the folder and those above it; true when it is there.
bool makeFolder(wchar_t* path) {
    // Starts after a drive root such as C:\, so the path must have at least three characters. Each
    // backslash is cut to a terminator and put back: C:\a\b makes C:\a, then C:\a\b. Creation
    // results are ignored because a folder already there fails too; the attributes at the end
    // decide.
    for (wchar_t* p = path + 3; *p; ++p) {
        if (*p != L'\\')
            continue;
        *p = L'\0';
        ::CreateDirectoryW(path, nullptr);
        *p = L'\\';
    }
    ::CreateDirectoryW(path, nullptr);
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The dump's final name, or an empty one when it could not be written whole.
bool writeDump(EXCEPTION_POINTERS* exception, wchar_t* written, std::size_t size) {
    wchar_t folder[MAX_PATH * 2];
    std::swprintf(folder, MAX_PATH * 2, L"%ls", gFolder.c_str());
    if (!makeFolder(folder))
        return false;
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::swprintf(written, size, L"%ls\\%ls-%04u%02u%02u-%02u%02u%02u-%lu.dmp", folder,
                  gProgram.c_str(), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond, ::GetCurrentProcessId());
    // The dump grows under a .tmp name and is renamed only when complete, so a .dmp file is never
    // a half-written one.
    wchar_t partial[MAX_PATH * 2 + 8];
    std::swprintf(partial, MAX_PATH * 2 + 8, L"%ls.tmp", written);
    const HANDLE file = ::CreateFileW(partial, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // FALSE says that the exception pointers belong to this process's own memory.
    MINIDUMP_EXCEPTION_INFORMATION where{::GetCurrentThreadId(), exception, FALSE};
    const auto type =
        static_cast<MINIDUMP_TYPE>(MiniDumpWithIndirectlyReferencedMemory | MiniDumpWithThreadInfo);
    bool whole = ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, type,
                                     exception ? &where : nullptr, nullptr, nullptr) != FALSE;
    // The call stands left of the && so that flushing and closing happen even after a failed dump;
    // the handle must be closed before the file can be renamed or deleted.
    whole = ::FlushFileBuffers(file) != FALSE && whole;
    whole = ::CloseHandle(file) != FALSE && whole;
    if (whole && ::MoveFileExW(partial, written, MOVEFILE_REPLACE_EXISTING))
        return true;
    ::DeleteFileW(partial);
    return false;
}

void tell(const wchar_t* text) {
    if (gNotice == CrashNotice::Window) {
        ::MessageBoxW(nullptr, text, L"Zelma", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
        return;
    }
    // As UTF-8 bytes, as the program's other text on standard error.
    char bytes[4096];
    // With -1 the count includes the terminator, so length - 1 bytes are written. A length of 0 is
    // a failed conversion and 1 an empty text; neither writes anything.
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
    DWORD done = 0;
    if (length > 1)
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), bytes, DWORD(length - 1), &done, nullptr);
}

// The exception is null when std::terminate led here; the dump then carries no exception record
// and the exit code is 3 instead of the exception's own code.
[[noreturn]] void report(EXCEPTION_POINTERS* exception) {
    // A second failure while reporting the first ends the program without more.
    if (::InterlockedExchange(&gEntered, 1) == 0) {
        wchar_t dump[MAX_PATH * 2 + 64] = {};
        wchar_t text[MAX_PATH * 2 + 512];
        if (writeDump(exception, dump, MAX_PATH * 2 + 64))
            std::swprintf(text, sizeof text / sizeof *text,
                          L"%ls se detuvo por una falla inesperada.\r\n\r\nSe guardó un informe "
                          L"de la falla en:\r\n%ls\r\n\r\nSi el soporte técnico se lo pide, "
                          L"envíele ese archivo.\r\n",
                          gProgram.c_str(), dump);
        else
            std::swprintf(text, sizeof text / sizeof *text,
                          L"%ls se detuvo por una falla inesperada.\r\n\r\nNo se pudo guardar "
                          L"el informe de la falla en %ls.\r\n",
                          gProgram.c_str(), gFolder.c_str());
        tell(text);
    }
    ::TerminateProcess(::GetCurrentProcess(),
                       exception ? exception->ExceptionRecord->ExceptionCode : 3);
    // Keeps the promise of [[noreturn]] should control come back from TerminateProcess.
    for (;;)
        ::Sleep(INFINITE);
}

LONG WINAPI unhandled(EXCEPTION_POINTERS* exception) {
    // No value is returned because report never comes back.
    report(exception);
}

} // namespace

void InstallCrashTrace(const QString& folder, const QString& programName, CrashNotice notice) {
    // The globals are filled before the handlers are registered, since a crash right afterwards
    // already reads them.
    gFolder = QDir::toNativeSeparators(folder).toStdWString();
    gProgram = programName.toStdWString();
    gNotice = notice;
    ::SetUnhandledExceptionFilter(unhandled);
    // A C++ exception nothing catches ends in terminate, not in the filter above.
    std::set_terminate([] { report(nullptr); });
}
