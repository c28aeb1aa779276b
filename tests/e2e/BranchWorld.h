#pragma once

#include "PeerConfig.h"
#include "ReplicationServer.h"
#include "support/BranchWorkstation.h"

#include <QCheckBox>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

// A branch workstation whose server copy is served by the replication peer in this process,
// on a loopback port.
class BranchWorld : public BranchWorkstation {
public:
    inline static const QString kSecret = QStringLiteral("secreto-de-prueba");

    BranchWorld() : BranchWorkstation(kSecret) {}
    ~BranchWorld() {
        window.reset();
        if (peer)
            peer->stop();
    }

    // Starts the peer on the server's copy, points the branch at it and opens the window, which
    // connects on its first activation. blockSize is the peer's rows per table block;
    // decimalSeparator is what the peer writes numbers with.
    void start(int blockSize = 3, QChar decimalSeparator = u'.') {
        server->close();
        PeerConfig config;
        config.port = 0;
        config.blockSize = blockSize;
        config.idleTimeoutMs = 20000;
        config.pingIntervalMs = 0;
        config.requestsDatabase = requestsPath();
        config.branches.push_back(
            {QString::number(kBranchId), serverPath(), kSecret, decimalSeparator});
        peer = std::make_unique<ReplicationServer>(config, [this](const QString& line) {
            const std::lock_guard lock(mPeerLogMutex);
            mPeerLog << line;
        });
        peer->start();
        pointAt(peer->port());
        openWindow(20000);
        ASSERT_EQ(window->StatusPanels[2]->text(), QStringLiteral("Conectado a ") + branchPath());
    }

    // The peer's log lines so far; it writes them from its conversation threads.
    QStringList peerLog() {
        const std::lock_guard lock(mPeerLogMutex);
        return mPeerLog;
    }

    std::unique_ptr<ReplicationServer> peer;

private:
    std::mutex mPeerLogMutex;
    QStringList mPeerLog;
};
