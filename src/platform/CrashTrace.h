#pragma once

#include <QString>

// How the person hears that the program stopped: a message box for the window, standard error
// for the command line.
enum class CrashNotice { Window, StandardError };

// Where crash reports go: the user's application-data folder, Zelma/fallos.
QString CrashTraceFolder();

// On Windows, an exception that nothing handles (an access violation, a C++ exception that
// reaches the end of the program) writes a minidump, "<program>-<date>-<time>-<process>.dmp",
// into folder (made when missing), tells the person in Spanish where it is and that support may
// ask for it, and ends the program. The dump is written beside its final name and renamed once
// whole. Elsewhere nothing: the system keeps its own core files.
void InstallCrashTrace(const QString& folder, const QString& programName, CrashNotice notice);
