// The stop requests under Windows, against the real system (Windows, or Wine), through
// stop-probe.exe beside this program: it winds down as zelma-cli does and writes its steps to a
// file. Wine raises Ctrl+C only, for every process of the console (this program runs under a
// terminal for it), and raises no CTRL_CLOSE_EVENT: closing the console takes the path of the
// logoff below, the system's call waiting for the wind-down.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <windows.h>

namespace {

constexpr DWORD kControlCExit = 0xC000013A;

std::wstring besideThisProgram(const std::wstring& name) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring self(path, length);
    return self.substr(0, self.rfind(L'\\') + 1) + name;
}

// A file name of its own in the temporary folder, removed with the object.
class StepsFile {
public:
    explicit StepsFile(const wchar_t* prefix) {
        wchar_t folder[MAX_PATH] = {};
        wchar_t name[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, folder);
        ::GetTempFileNameW(folder, prefix, 0, name);
        mPath = name;
        ::DeleteFileW(mPath.c_str());
    }
    ~StepsFile() { ::DeleteFileW(mPath.c_str()); }
    const std::wstring& path() const { return mPath; }

private:
    std::wstring mPath;
};

class Timer {
public:
    Timer() { restart(); }
    void restart() { mStart = ::GetTickCount64(); }
    ULONGLONG elapsed() const { return ::GetTickCount64() - mStart; }

private:
    ULONGLONG mStart = 0;
};

// This program goes on when the Ctrl+C it raises for its probe reaches it too.
BOOL WINAPI goOn(DWORD) {
    return TRUE;
}

class Probe {
public:
    Probe(const std::wstring& steps, int graceMs) : mSteps(steps) {
        std::wstring command = L'"' + besideThisProgram(L"stop-probe.exe") + L"\" \"" + steps +
                               L"\" " + std::to_wstring(graceMs);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        mStarted = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    nullptr, &startup, &mProcess) != 0;
    }
    ~Probe() {
        if (!mStarted)
            return;
        if (::WaitForSingleObject(mProcess.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(mProcess.hProcess, 1);
        ::CloseHandle(mProcess.hThread);
        ::CloseHandle(mProcess.hProcess);
    }
    bool started() const { return mStarted; }
    DWORD id() const { return mProcess.dwProcessId; }
    std::string steps() const {
        std::ifstream file(mSteps.c_str(), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // Whether the probe has written `line` within 30 seconds.
    bool waitForStep(const std::string& line) const {
        const Timer waited;
        while (steps().find(line + '\n') == std::string::npos) {
            if (waited.elapsed() > 30000 || ended(0))
                return false;
            ::Sleep(20);
        }
        return true;
    }
    bool ended(DWORD waitMs) const {
        return ::WaitForSingleObject(mProcess.hProcess, waitMs) == WAIT_OBJECT_0;
    }
    DWORD exitCode() const {
        DWORD code = 0;
        ::GetExitCodeProcess(mProcess.hProcess, &code);
        return code;
    }
    // The probe's hidden window that hears of the session's end; null when it has none.
    HWND sessionWindow() const {
        struct Search {
            DWORD process;
            HWND found;
        } search{id(), nullptr};
        ::EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto* s = reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                if (owner != s->process)
                    return TRUE;
                s->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

private:
    std::wstring mSteps;
    PROCESS_INFORMATION mProcess{};
    bool mStarted = false;
};

} // namespace

// A second Ctrl+C ends the program at once instead of after its grace. It used to be lost when
// it came between the wait for the first and the reset of the event they shared; Wine cannot
// show that moment (its Ctrl+C is a Unix signal, and two that close merge into one), so the
// second comes here once the first is taken.
TEST(StopRequest, ASecondCtrlCEndsTheProgramAtOnce) {
    ASSERT_TRUE(::SetConsoleCtrlHandler(goOn, TRUE));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const StepsFile steps(L"stp");
        Probe probe(steps.path(), 60000);
        ASSERT_TRUE(probe.started());
        ASSERT_TRUE(probe.waitForStep("ready"));
        ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "no console to raise it in";
        ASSERT_TRUE(probe.waitForStep("stop"));
        const Timer waited;
        ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        EXPECT_TRUE(probe.ended(20000)) << "the second Ctrl+C was lost";
        EXPECT_LT(waited.elapsed(), 20000u);
        EXPECT_EQ(probe.exitCode(), kControlCExit);
        EXPECT_EQ(probe.steps(), "ready\nstop\nbefore end\n");
    }
    ::SetConsoleCtrlHandler(goOn, FALSE);
}

// A logoff (and a shutdown) ends the program through its wind-down, inside the few seconds
// Windows gives: the system's message is answered only once the wind-down is done, since the
// system may end the process as soon as it is. The program has no console handler for it: a
// program that loads user32.dll (every Qt program) gets no console event for a logoff, and the
// window has no console.
TEST(StopRequest, ALogoffOrShutdownWaitsForTheWindDown) {
    const struct {
        const char* name;
        LPARAM how;
    } cases[] = {{"logoff", ENDSESSION_LOGOFF}, {"shutdown", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A grace far past Windows' limit: the limit must cut it.
        const StepsFile steps(L"end");
        Probe probe(steps.path(), 60000);
        ASSERT_TRUE(probe.started());
        ASSERT_TRUE(probe.waitForStep("ready"));
        HWND window = nullptr;
        Timer waited;
        while (!(window = probe.sessionWindow()) && waited.elapsed() < 10000)
            ::Sleep(20);
        ASSERT_NE(window, nullptr) << "nothing in the program hears of the session's end";

        DWORD_PTR answer = 0;
        ASSERT_NE(
            ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, c.how, SMTO_BLOCK, 5000, &answer),
            0);
        EXPECT_EQ(answer, DWORD_PTR(TRUE));
        waited.restart();
        ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, c.how, SMTO_BLOCK, 10000, &answer);
        // By the time the system hears back, the program has wound down.
        EXPECT_EQ(probe.steps(), "ready\nstop\nbefore end\n");
        EXPECT_TRUE(probe.ended(5000));
        EXPECT_LT(waited.elapsed(), 5000u);
        EXPECT_EQ(probe.exitCode(), kControlCExit);
    }
}
