// zelma-cli: the search and the replication run of the window, from a command line.
#include "cli/ZelmaCli.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelma-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    // Beside the program, as the window looks for the replication client's ini file.
    ZelmaCli cli(QCoreApplication::applicationDirPath(), out, err);
    // Progress is for a person watching; a file or a pipe gets none.
    cli.showProgress(isatty(fileno(stderr)) == 1);
    const ExitCode code = cli.run(QCoreApplication::arguments().mid(1));
    out.flush();
    err.flush();
    return int(code);
}
