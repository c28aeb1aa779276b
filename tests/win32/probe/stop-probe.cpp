// stop-probe FILE GRACE_MS: a program that winds down on a stop request as zelma-cli does, for
// the stop tests under Windows. It writes each step to FILE as a line: "ready" once its handlers
// are in place, "stop" from the request's onStop, "before end" from what runs before the end.
// Its work never ends by itself, so that the grace, a second request or the system's limit ends
// it.
#include "platform/StopRequest.h"

#include <cstdlib>
#include <string>
#include <windows.h>

namespace {

std::wstring steps;

void note(const char* line) {
    const HANDLE file = ::CreateFileW(steps.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = std::string(line) + '\n';
    DWORD written = 0;
    ::WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3)
        return 2;
    steps = argv[1];
    WindDownOnStopRequest([] { note("stop"); }, std::wcstol(argv[2], nullptr, 10),
                          [] { note("before end"); });
    note("ready");
    ::Sleep(INFINITE);
    return 0;
}
