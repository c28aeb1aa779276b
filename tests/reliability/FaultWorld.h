#pragma once

#include "recon/ComparisonTables.h"
#include "support/BranchWorkstation.h"
#include "support/FaultProxy.h"
#include "support/PeerOverServer.h"
#include "support/PeerProcess.h"
#include "support/ReplicationRecords.h"

#include <QFile>
#include <gtest/gtest.h>
#include <map>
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
        ASSERT_TRUE(window->workspace().db().fbDatabase.connected());
    }

    // A new peer process on the same copy; the relay forwards to it from the next connection.
    void startPeer(int blockSize) {
        const QString config = folder.filePath(QStringLiteral("peer.ini"));
        const QString text = QStringLiteral("address = 127.0.0.1\nport = 0\nblock_size = %1\n"
                                            "idle_timeout = 30\nping_interval = 0\n"
                                            "requests_database = REQUESTS.FDB\n"
                                            "[branch %2]\ndatabase = SERVER.FDB\nsecret = %3\n")
                                 .arg(blockSize)
                                 .arg(kBranchId)
                                 .arg(kSecret);
        peer.reset();
        if (peerThroughServer && !mReadyForServer) {
            writeConfig(config, text);
            ReadyPeerDatabasesForServer(config, requestsPath(), {serverPath()});
            mReadyForServer = true;
        }
        writeConfig(config, peerThroughServer ? PeerDatabaseServerSettings() + text : text);
        peer = std::make_unique<PeerProcess>(config);
        if (proxy)
            proxy->setPeerPort(peer->port());
    }

    // The requests the peer accepted, as RequestedRows gives them.
    QStringList requestedRows() const {
        return peerThroughServer ? ReadRowsThroughServer(requestsPath(), kRequestRowsSql)
                                 : RequestedRows(requestsPath());
    }

    // Set before start() by a test that kills the peer (PeerOverServer.h).
    bool peerThroughServer = false;
    std::unique_ptr<PeerProcess> peer;
    std::unique_ptr<FaultProxy> proxy;

private:
    static void writeConfig(const QString& path, const QString& text) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    bool mReadyForServer = false;
};

// The text of a search's closing summary box.
inline QString SummaryText(int branchDifferent, int serverDifferent, int branchTotal,
                           int serverTotal) {
    return QStringLiteral("Hay %1 documentos diferentes en la sucursal\rHay %2 documentos "
                          "diferentes en el servidor\r\rTotal de docs en la sucursal: %3\r"
                          "Total de docs en el servidor: %4")
        .arg(branchDifferent)
        .arg(serverDifferent)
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

// Branch documents 01, 03 and 04 for the server's side and server document 02 for the
// branch's, so that a replication run walks branch, server, branch, branch. The branch ids by
// folio.
inline std::map<QString, int> AddInterleavedDocuments(FaultWorld& w) {
    std::map<QString, int> ids;
    for (const char* folio : {"01", "03", "04"})
        ids[QString::fromLatin1(folio)] =
            w.branch->addDocument(Doc(QStringLiteral("Traspaso"), QString::fromLatin1(folio)));
    w.server->addDocument(Doc(QStringLiteral("Traspaso"), QStringLiteral("02")));
    return ids;
}

// After a run over those documents that a database error ended at 03: the database's own
// words (holding `words`) through the general handler and no summary after them; 01 and 02
// read as sent, 03 and 04 keep their ticks; the server was told "FIN"; the window is usable.
inline void ExpectRunEndedAtTheThirdRow(FaultWorld& w, const QString& words) {
    const QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Enviar inventarios"));
    EXPECT_EQ(boxes[1].caption, QStringLiteral("Zelma"));
    EXPECT_EQ(boxes[1].flags, MessageFlags::IconError | MessageFlags::SystemModal);
    EXPECT_TRUE(boxes[1].text.contains(words)) << boxes[1].text.toStdString();
    EXPECT_EQ(TicksOf(w.ws().comparison()),
              (QStringList{QStringLiteral("01 --"), QStringLiteral("02 --"),
                           QStringLiteral("03 S-"), QStringLiteral("04 S-")}));
    EXPECT_TRUE(w.proxy->waitIdle());
    EXPECT_TRUE(w.proxy->lastToolBytes().endsWith("FIN\r\n"));
    EXPECT_FALSE(w.ws().link().isOpen());
    EXPECT_FALSE(w.ws().link().socket().isOpen());
    EXPECT_FALSE(w.ui.waitCursor);
    EXPECT_TRUE(w.window->bRepLocal->isEnabled());
}
