#pragma once

#include "recon/ComparisonTables.h"
#include "support/BranchWorkstation.h"
#include "support/FaultProxy.h"
#include "support/PeerProcess.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

// A branch workstation whose server copy is served by the real peer process, with a fault
// relay between the window and the peer. The folder is one the Firebird server can reach, so
// that the branch database can also be opened over host:path.
class FaultWorld : public BranchWorkstation {
public:
    inline static const QString kSecret = QStringLiteral("secreto-de-fallas");
    // Long enough that a loaded machine never reaches it where nothing should wait.
    static constexpr int kReadTimeoutMs = 5000;

    FaultWorld() : BranchWorkstation(kSecret) {}
    ~FaultWorld() {
        window.reset();
        proxy.reset();
        peer.reset();
    }

    // Starts the peer process (blockSize rows per table block) and the relay in front of it,
    // and opens the window on the branch database: as a local file through the embedded
    // engine, or over host:path through the Firebird server.
    void start(int blockSize, bool overServer = false) {
        server->close();
        proxy = std::make_unique<FaultProxy>(0);
        pointAt(proxy->port());
        ShareWithServer(branchPath());
        startPeer(blockSize);
        openWindow(kReadTimeoutMs, overServer);
        ASSERT_FALSE(window->firstTime());
        ASSERT_TRUE(window->workspace().db.fbDatabase.connected());
    }

    // A new peer process on the same copy; the relay forwards to it from the next connection.
    void startPeer(int blockSize) {
        const QString config = folder.filePath(QStringLiteral("peer.ini"));
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("address = 127.0.0.1\nport = 0\nblock_size = %1\n"
                                  "idle_timeout = 30\nping_interval = 0\n"
                                  "requests_database = REQUESTS.FDB\n"
                                  "[branch %2]\ndatabase = SERVER.FDB\nsecret = %3\n")
                       .arg(blockSize)
                       .arg(kBranchId)
                       .arg(kSecret)
                       .toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        peer.reset();
        peer = std::make_unique<PeerProcess>(config);
        if (proxy)
            proxy->setPeerPort(peer->port());
    }

    std::unique_ptr<PeerProcess> peer;
    std::unique_ptr<FaultProxy> proxy;
};

// The text of a search's closing summary box.
inline QString SummaryText(int difLoc, int difSrv, int branchTotal, int serverTotal) {
    return QStringLiteral("Hay %1 documentos diferentes en la sucursal\rHay %2 documentos "
                          "diferentes en el servidor\r\rTotal de docs en la sucursal: %3\r"
                          "Total de docs en el servidor: %4")
        .arg(difLoc)
        .arg(difSrv)
        .arg(branchTotal)
        .arg(serverTotal);
}

// Every comparison row as "Folio Sel/SelSrv", hidden rows included, in index order.
inline QStringList TicksOf(MemTable& t) {
    QStringList out;
    const bool filtered = t.filtered();
    t.setFiltered(false);
    for (t.first(); !t.eof(); t.next())
        out << t.asText(field(Cmp::Folio)) + u' ' + (t.asBool(field(Cmp::Sel)) ? u'S' : u'-') +
                   (t.asBool(field(Cmp::SelSrv)) ? u'R' : u'-');
    t.setFiltered(filtered);
    return out;
}
