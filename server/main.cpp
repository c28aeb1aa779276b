// replication-server: the replication server peer the tool talks to.
#include "PeerConfig.h"
#include "ReplicationServer.h"
#include "db/Database.h"
#include "platform/StopRequest.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// Goes to stdout when asked for with --help, and to stderr when the command line is wrong.
const char kUsage[] =
    "usage: replication-server [--address ADDRESS] [--port PORT] CONFIG\n"
    "\n"
    "Serves the branches named in CONFIG to the reconciliation tool. ADDRESS and PORT\n"
    "override the file's \"address\" and \"port\"; port 0 picks a free port. The chosen\n"
    "address and port are printed as \"listening on ADDRESS:PORT\". SIGTERM or SIGINT stop\n"
    "the server. See README.md, \"Replication server peer\", for the file's format.\n";

void fail(const QString& message) {
    std::fprintf(stderr, "replication-server: %s\n", message.toLocal8Bit().constData());
}

// Status 2 marks a wrong command line, apart from the 1 that main returns for an error while
// loading or serving.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString address;
    QString port;
    QString configPath;
    // Options and CONFIG may come in any order. A repeated option keeps its last value, while a
    // second CONFIG is refused.
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == u"--help" || arg == u"-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // The next argument is taken as the value without a look at it: "--port --address" makes
        // "--address" the port's text, which the number check below then refuses.
        if (arg == u"--address" || arg == u"--port") {
            if (args.isEmpty())
                return usage();
            (arg == u"--address" ? address : port) = args.takeFirst();
        } else if (arg.startsWith(u'-') || !configPath.isEmpty()) {
            return usage();
        } else {
            configPath = arg;
        }
    }
    if (configPath.isEmpty())
        return usage();

    // Taken by the wait below; every thread started later keeps to it.
    HoldStopRequests();

    try {
        PeerConfig config = LoadPeerConfig(configPath);
        if (!address.isEmpty())
            config.address = address;
        if (!port.isEmpty()) {
            // toInt gives 0 for text that is no number, and 0 is a valid port here, so only ok
            // tells the two apart.
            bool ok = false;
            config.port = port.toInt(&ok);
            if (!ok || config.port < 0 || config.port > 65535)
                throw PeerConfigError(
                    QStringLiteral("--port must be a number from 0 to 65535, not \"%1\"")
                        .arg(port));
        }
        ReplicationServer server(std::move(config));
        server.start();
        // Asked of the started server and not of the config, so that port 0 is printed as the port
        // really chosen.
        std::printf("listening on %s:%d\n", server.address().toLocal8Bit().constData(),
                    server.port());
        // Output to a pipe is held in a buffer; unflushed, the line would not reach a reader while
        // the server waits below.
        std::fflush(stdout);
        const int signal = WaitForStopRequest();
        LogEvent(StderrLogSink(), QString(), QStringLiteral("stopping on signal %1").arg(signal));
        server.stop();
    } catch (const ZelmaError& e) {
        fail(e.message());
        ShutDownDatabaseLibrary();
        return 1;
    }
    // The server, local to the try block, is already destroyed here, as it is in the handler
    // above.
    ShutDownDatabaseLibrary();
    return 0;
}
