#pragma once

#include "FaultProxy.h"
#include "app/MainInv.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "fixture/CompanyFixture.h"
#include "link/HandshakeTexts.h"
#include "platform/PlatformSettings.h"
#include "recon/ComparisonTables.h"
#include "support/ScriptedUserInterface.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <map>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

// The replication server peer as its own process, the real executable, so that it can be
// killed in the middle of a conversation.
class PeerProcess {
public:
    // configPath: a configuration file readable by its owner only.
    explicit PeerProcess(const QString& configPath) {
        mProcess.setProcessChannelMode(QProcess::SeparateChannels);
        // The database engine keeps its files open without close-on-exec; a peer that
        // inherited the branch database would lock the window out of it.
        mProcess.setChildProcessModifier([] { ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); });
        mProcess.start(QStringLiteral(ZELMA_BINARY_DIR "/server/replication-server"),
                       {QStringLiteral("--port"), QStringLiteral("0"), configPath});
        EXPECT_TRUE(mProcess.waitForReadyRead(60000))
            << mProcess.readAllStandardError().toStdString();
        const QString first = QString::fromUtf8(mProcess.readLine()).trimmed();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral(R"(^listening on [0-9.]+:(\d+)$)")).match(first);
        EXPECT_TRUE(m.hasMatch()) << first.toStdString();
        mPort = m.captured(1).toInt();
        mPid = pid_t(mProcess.processId());
    }
    ~PeerProcess() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.terminate();
            if (!mProcess.waitForFinished(10000))
                mProcess.kill();
        }
        mProcess.waitForFinished(10000);
    }

    int port() const { return mPort; }
    // SIGKILL, and back only once the process is gone and its connections with it. Safe from
    // any thread: it does not touch the QProcess object.
    void kill() const {
        ::kill(mPid, SIGKILL);
        const QString stat = QStringLiteral("/proc/%1/stat").arg(mPid);
        for (int i = 0; i < 1000; ++i) {
            QFile file(stat);
            if (!file.open(QIODevice::ReadOnly))
                return;
            // "pid (name) S ...": a zombie has released every descriptor.
            const QByteArray line = file.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close > 0 && line.mid(close + 2, 1) == "Z")
                return;
            QThread::msleep(10);
        }
        ADD_FAILURE() << "the peer did not die";
    }
    QString log() { return QString::fromUtf8(mProcess.readAllStandardError()); }

private:
    QProcess mProcess;
    int mPort = 0;
    pid_t mPid = 0;
};

// A branch with its company database, the server's copy served by the real peer process, a
// fault relay between the window and the peer, and the window offscreen. Everything lives in
// a folder that the Firebird server can reach, so that the branch database can also be opened
// over host:path.
class FaultWorld {
public:
    static constexpr int kBranchId = 7;
    inline static const QString kSecret = QStringLiteral("secreto-de-fallas");
    // Long enough that a loaded machine never reaches it where nothing should wait.
    static constexpr int kReadTimeoutMs = 5000;

    FaultWorld() {
        EXPECT_TRUE(folder.isValid());
        branch = std::make_unique<CompanyFixture>(branchPath());
        server = std::make_unique<CompanyFixture>(folder.filePath(QStringLiteral("SERVER.FDB")));
        branch->addBranch(kBranchId, QStringLiteral("L"), QStringLiteral("A"));
        branch->writeSetting({QStringLiteral("Sucursal")}, QString::number(kBranchId));
        branch->writeSetting({HandshakeSettingTop(), HandshakeSettingSub(), HandshakeSettingName()},
                             HandshakeSettingValue(kSecret));
        branch->writeSetting({QStringLiteral("Trelvo"), QStringLiteral("Config_Cliente"),
                              QStringLiteral("servidor")},
                             QStringLiteral("127.0.0.1"));
    }
    ~FaultWorld() {
        window.reset();
        proxy.reset();
        peer.reset();
        qunsetenv("ZELMA_COMMON_APPDATA");
        PlatformSettings::reload();
    }

    QString branchPath() const { return folder.filePath(QStringLiteral("BRANCH.FDB")); }
    QString requestsPath() const { return folder.filePath(QStringLiteral("REQUESTS.FDB")); }

    // Starts the peer process (blockSize rows per table block) and the relay in front of it,
    // and opens the window on the branch database: as a local file through the embedded
    // engine, or over host:path through the Firebird server.
    void start(int blockSize, bool overServer = false) {
        server->close();
        proxy = std::make_unique<FaultProxy>(0);
        branch->writeSetting(
            {QStringLiteral("Trelvo"), QStringLiteral("Config_Cliente"), QStringLiteral("puerto")},
            QString::number(proxy->port()));
        branch->close();
        ShareWithServer(branchPath());
        startPeer(blockSize);
        writeConnectionSources(overServer);
        window = std::make_unique<TfMainInv>(&ui, [] { return QDate(2024, 5, 20); });
        window->setProgramFolder(folder.path());
        window->workspace().link.readTimeoutMs = kReadTimeoutMs;
        window->show();
        window->FormActivate();
        ASSERT_FALSE(window->firstTime());
        ASSERT_TRUE(window->workspace().db.fbDatabase.connected());
    }

    // A new peer process on the same copy; the relay forwards to it from the next connection.
    void startPeer(int blockSize) {
        mBlockSize = blockSize;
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

    void search(QDate from = QDate(2024, 5, 1), QDate to = QDate(2024, 5, 31)) {
        window->vFecha1->setDate(from);
        window->vFecha2->setDate(to);
        window->bBuscar->click();
    }
    // Presses "Replicar los documentos" and answers Yes.
    void replicate() {
        ui.answers.push_back(ButtonId::Yes);
        window->bRepLocal->click();
    }

    Workspace& ws() { return window->workspace(); }

    // Captions and texts of the boxes shown since the last call.
    QList<ScriptedUserInterface::Box> takeBoxes() {
        QList<ScriptedUserInterface::Box> boxes = ui.boxes;
        ui.boxes.clear();
        return boxes;
    }

    ServerFolder folder;
    ScriptedUserInterface ui;
    std::unique_ptr<CompanyFixture> branch;
    std::unique_ptr<CompanyFixture> server;
    std::unique_ptr<PeerProcess> peer;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<TfMainInv> window;

private:
    void writeConnectionSources(bool overServer) {
        QFile ini(folder.filePath(QStringLiteral("TrelvoCliente.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[trelvo_cliente]\r\nconexion=Local\r\ndb_empresa=BRANCH\r\n");
        ini.close();
        QDir(folder.path()).mkpath(QStringLiteral("appdata/Microsip"));
        QFile xml(folder.filePath(QStringLiteral("appdata/Microsip/ProgramData.xml")));
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write("<ProgramData><LocalMachine><Software><Microsip><Conexiones><Local>"
                  "<Nombre_del_servidor>" +
                  QByteArray(overServer ? "127.0.0.1" : "") +
                  "</Nombre_del_servidor><Directorio_de_datos>" + (folder.path() + u'/').toUtf8() +
                  "</Directorio_de_datos><Protocolo>0</Protocolo></Local>"
                  "</Conexiones></Microsip></Software></LocalMachine></ProgramData>");
        xml.close();
        qputenv("ZELMA_COMMON_APPDATA", folder.filePath(QStringLiteral("appdata")).toUtf8());
        qunsetenv("ZELMA_REGISTRY_FILE");
        PlatformSettings::reload();
    }

    int mBlockSize = 1;
};

// A document dated in May 2024, one line of the given amount in hundredths.
inline FixtureDocument FaultDoc(const QString& conceptName, const QString& folio,
                                qint64 cents = 10000) {
    FixtureDocument d;
    d.conceptName = conceptName;
    d.folio = folio;
    d.date = QDate(2024, 5, 10);
    d.warehouse = QStringLiteral("Almacén general");
    d.lineCents = {cents};
    return d;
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
