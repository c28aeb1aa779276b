#pragma once

#include "seams/Error.h"

#include <QString>
#include <vector>

// A fault in the peer's configuration file or command line; the message names the file and
// line where there is one.
class PeerConfigError : public ZelmaError {
public:
    using ZelmaError::ZelmaError;
};

struct BranchSettings {
    QString id;           // as the branch's "Sucursal" setting holds it
    QString databasePath; // the server's copy of the branch's company database
    QString secret;       // what the branch's handshake token must carry; never logged
    // Numbers travel with the decimal separator of the branch's number format.
    QChar decimalSeparator = u'.';
};

// How the peer reaches its databases: through the embedded engine when no server is named,
// else through that Firebird server ("host" or "host/port") with this login. A process that
// may be killed in the middle of its work needs the server: one killed inside the embedded
// engine can leave the engine's shared lock files locked for every process on the machine.
struct DatabaseLogin {
    QString server;
    QString user;
    QString password; // never logged
    QString role;
};

struct PeerConfig {
    QString address = QStringLiteral("127.0.0.1");
    int port = 4445; // 0 picks a free port
    int blockSize = 500;
    int idleTimeoutMs = 180000;
    // While the branch query runs the client hears "PING" this often (0: never).
    int pingIntervalMs = 30000;
    QString requestsDatabase;
    DatabaseLogin databaseLogin;
    // Bounds on what a client may send; nothing is allocated beyond them.
    int maxLineBytes = 4096;
    int maxBlockBytes = 1024 * 1024;
    std::vector<BranchSettings> branches;

    const BranchSettings* findBranch(const QString& id) const;
};

// Parses the text of a configuration file; relative paths are taken from baseDir.
PeerConfig ParsePeerConfig(const QString& text, const QString& fileName, const QString& baseDir);
// Reads and parses the file, refusing one that others than its owner may read, since it holds
// the branches' secrets.
PeerConfig LoadPeerConfig(const QString& path);
