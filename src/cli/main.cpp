// zelma-cli: the search and the replication run of the window, from a command line.
#include "cli/ZelmaCli.h"
#include "db/Database.h"
#include "platform/Cancellation.h"
#include "platform/CrashTrace.h"
#include "platform/StandardStream.h"
#include "platform/StopRequest.h"
#include "platform/Terminal.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// A second Ctrl+C, or this long after the first, ends the program at once.
constexpr int kStopGraceMs = 5000;

Cancellation& stopRequest() {
    static Cancellation stop;
    return stop;
}

ExitCode Run() {
    StandardOutputAsBytes();
    // UTF-8 for files and pipes; a Windows console gets the text as the console reads it.
    const std::unique_ptr<QIODevice> outStream = OpenStandardStream(StandardStream::Output);
    const std::unique_ptr<QIODevice> errStream = OpenStandardStream(StandardStream::Error);
    QTextStream out(outStream.get());
    QTextStream err(errStream.get());
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    // Beside the program, as the window looks for the replication client's ini file.
    ZelmaCli cli(QCoreApplication::applicationDirPath(), out, err);
    cli.setStop(&stopRequest());
    // Colours for a person at a terminal; files, pipes and NO_COLOR get plain text.
    cli.setColour(StandardOutputTakesColour() && qEnvironmentVariableIsEmpty("NO_COLOR"));
    cli.setOutputIsTerminal(StandardOutputIsTerminal());
    // Progress is for a person watching; a file or a pipe gets none.
    cli.showProgress(StandardErrorIsTerminal());
    const ExitCode code = cli.run(QCoreApplication::arguments().mid(1));
    out.flush();
    err.flush();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    InstallCrashTrace(CrashTraceFolder(), QStringLiteral("zelma-cli"), CrashNotice::StandardError);
    // Ctrl+C, SIGTERM, a closed terminal or console, a logoff: the running command stops as the
    // window's "Cancelar" stops it (the connection closed, the statement cancelled, a send told
    // and its history written). Past the grace the program ends outside the database library's
    // calls.
    WindDownOnStopRequestOutsideDatabase([] { stopRequest().request(); }, kStopGraceMs);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelma-cli"));
    const ExitCode code = Run();
    // After the connections above are closed.
    ShutDownDatabaseLibrary();
    // Ended by the request, as its sender expects, now that the work is wound down. A request
    // that comes from here on ends the program at once: stopRequest() may be gone by then.
    if (const int stop = CloseStopRequests())
        EndByStopRequest(stop);
    return int(code);
}
