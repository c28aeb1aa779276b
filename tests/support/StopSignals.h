#pragma once

#include <QProcess>
#include <csignal>

// The programs leave a stop signal ignored when it was ignored at their start (nohup, a
// background job of a script). A test that sends one gives its child the default handling, so
// that it checks the same whether it runs from a terminal or in the background.
inline void KeepDefaultStopSignals(QProcess& process) {
    process.setChildProcessModifier([] {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaction(signal, &byDefault, nullptr);
    });
}
