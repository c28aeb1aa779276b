// zelma-cli: the search and the replication run of the window, from a command line.
#include "cli/ZelmaCli.h"
#include "db/Database.h"
#include "platform/Terminal.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

ExitCode Run() {
    StandardOutputAsBytes();
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    // Beside the program, as the window looks for the replication client's ini file.
    ZelmaCli cli(QCoreApplication::applicationDirPath(), out, err);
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
    EndOnStopRequestOutsideDatabase();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelma-cli"));
    const ExitCode code = Run();
    // After the connections above are closed.
    ShutDownDatabaseLibrary();
    return int(code);
}
