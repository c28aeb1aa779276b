#pragma once

#include "PeerConfig.h"
#include "ReplicationServer.h"
#include "app/MainInv.h"
#include "fixture/CompanyFixture.h"
#include "link/HandshakeTexts.h"
#include "platform/PlatformSettings.h"
#include "support/ScriptedUserInterface.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

// A branch with its company database, the server's copy of it served by the replication peer
// on a loopback port, and the window offscreen, connected the way a workstation connects:
// the client's ini file, ProgramData.xml and the settings tree.
class BranchWorld {
public:
    static constexpr int kBranchId = 7;
    inline static const QString kSecret = QStringLiteral("secreto-de-prueba");

    BranchWorld() {
        EXPECT_TRUE(mDir.isValid());
        branch = std::make_unique<CompanyFixture>(branchPath());
        server = std::make_unique<CompanyFixture>(mDir.filePath(QStringLiteral("SERVER.FDB")));
        branch->addBranch(kBranchId, QStringLiteral("L"), QStringLiteral("A"));
        branch->writeSetting({QStringLiteral("Sucursal")}, QString::number(kBranchId));
        branch->writeSetting({HandshakeSettingTop(), HandshakeSettingSub(), HandshakeSettingName()},
                             HandshakeSettingValue(kSecret));
        branch->writeSetting({QStringLiteral("Trelvo"), QStringLiteral("Config_Cliente"),
                              QStringLiteral("servidor")},
                             QStringLiteral("127.0.0.1"));
    }

    ~BranchWorld() {
        window.reset();
        if (peer)
            peer->stop();
        qunsetenv("ZELMA_COMMON_APPDATA");
        PlatformSettings::reload();
    }

    QString branchPath() const { return mDir.filePath(QStringLiteral("BRANCH.FDB")); }
    QString serverPath() const { return mDir.filePath(QStringLiteral("SERVER.FDB")); }
    QString requestsPath() const { return mDir.filePath(QStringLiteral("REQUESTS.FDB")); }

    // The same document on both sides.
    void addBoth(const FixtureDocument& doc) {
        branch->addDocument(doc);
        server->addDocument(doc);
    }

    // Starts the peer on the server's copy, points the branch at it and opens the window, which
    // connects on its first activation. blockSize is the peer's rows per table block.
    void start(int blockSize = 3) {
        server->close();
        PeerConfig config;
        config.port = 0;
        config.blockSize = blockSize;
        config.idleTimeoutMs = 20000;
        config.pingIntervalMs = 0;
        config.requestsDatabase = requestsPath();
        config.branches.push_back(
            {QString::number(kBranchId), mDir.filePath(QStringLiteral("SERVER.FDB")), kSecret});
        peer = std::make_unique<ReplicationServer>(config, [this](const QString& line) {
            const std::lock_guard lock(mPeerLogMutex);
            mPeerLog << line;
        });
        peer->start();
        branch->writeSetting(
            {QStringLiteral("Trelvo"), QStringLiteral("Config_Cliente"), QStringLiteral("puerto")},
            QString::number(peer->port()));
        branch->close();

        writeConnectionSources();
        window = std::make_unique<TfMainInv>(&ui, [] { return QDate(2024, 5, 20); });
        window->setProgramFolder(mDir.path());
        window->workspace().link.readTimeoutMs = 20000;
        window->show();
        window->FormActivate();
        ASSERT_EQ(window->StatusPanels[2]->text(), QStringLiteral("Conectado a ") + branchPath());
    }

    // Runs the search over a range, as the button does.
    void search(QDate from, QDate to) {
        window->vFecha1->setDate(from);
        window->vFecha2->setDate(to);
        window->bBuscar->click();
    }

    Workspace& ws() { return window->workspace(); }

    // The peer's log lines so far; it writes them from its conversation threads.
    QStringList peerLog() {
        const std::lock_guard lock(mPeerLogMutex);
        return mPeerLog;
    }

    ScriptedUserInterface ui;
    std::unique_ptr<CompanyFixture> branch;
    std::unique_ptr<CompanyFixture> server;
    std::unique_ptr<ReplicationServer> peer;
    std::unique_ptr<TfMainInv> window;

private:
    void writeConnectionSources() {
        QFile ini(mDir.filePath(QStringLiteral("TrelvoCliente.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[trelvo_cliente]\r\nconexion=Local\r\ndb_empresa=BRANCH\r\n");
        ini.close();
        QDir(mDir.path()).mkpath(QStringLiteral("appdata/Microsip"));
        QFile xml(mDir.filePath(QStringLiteral("appdata/Microsip/ProgramData.xml")));
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write("<ProgramData><LocalMachine><Software><Microsip><Conexiones><Local>"
                  "<Nombre_del_servidor></Nombre_del_servidor><Directorio_de_datos>" +
                  (mDir.path() + u'/').toUtf8() +
                  "</Directorio_de_datos><Protocolo>0</Protocolo></Local>"
                  "</Conexiones></Microsip></Software></LocalMachine></ProgramData>");
        xml.close();
        qputenv("ZELMA_COMMON_APPDATA", mDir.filePath(QStringLiteral("appdata")).toUtf8());
        qunsetenv("ZELMA_REGISTRY_FILE");
        PlatformSettings::reload();
    }

    QTemporaryDir mDir;
    std::mutex mPeerLogMutex;
    QStringList mPeerLog;
};

// A document with amounts given in hundredths, one per detail line.
inline FixtureDocument Doc(const QString& conceptName, const QString& folio,
                           QList<qint64> lineCents, const QString& cancelled = QStringLiteral("N"),
                           QDate date = QDate(2024, 5, 10)) {
    FixtureDocument d;
    d.conceptName = conceptName;
    d.folio = folio;
    d.date = date;
    d.cancelled = cancelled;
    d.warehouse = QStringLiteral("Almacén general");
    d.lineCents = lineCents;
    return d;
}
