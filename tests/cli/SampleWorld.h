#pragma once

#include "fixture/CompanyFixture.h"
#include "support/ChildProgram.h"
#include "support/PeerOverServer.h"
#include "support/PeerProcess.h"
#include "support/ReplicationRecords.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// The programs under test, as the build leaves them.
inline const QString kCliProgram = QStringLiteral(ZELMA_BINARY_DIR "/bin/zelma-cli");
inline const QString kWindowProgram = QStringLiteral(ZELMA_BINARY_DIR "/bin/zelma");
inline const QString kMakerProgram = QStringLiteral(ZELMA_BINARY_DIR "/tools/make-sample-world");

// The day the worlds of the tests lead up to, and the range that holds their planned documents.
inline const QString kToday = QStringLiteral("2024-05-20");
inline const QStringList kMayRange{QStringLiteral("--from"), QStringLiteral("2024-05-01"),
                                   QStringLiteral("--to"), QStringLiteral("2024-05-20")};

// A sample world made by the maker in a folder of its own, a copy of zelma-cli in a program
// folder beside it (the ini file is read beside the program, so each world needs its own copy),
// and the world's replication server peer, the real program, on a free loopback port. The
// maker and zelma-cli run in one pinned locale, as on one machine, for dates and numbers.
class SampleWorld {
public:
    explicit SampleWorld(const QStringList& makerOptions = {QStringLiteral("--documents"),
                                                            QStringLiteral("20")},
                         const QString& locale = QStringLiteral("es_MX.UTF-8"))
        : mLocale(locale) {
        // Under the build tree: one disk with the program that is copied.
        QDir().mkpath(QStringLiteral(ZELMA_BINARY_DIR "/tests/cli/worlds"));
        mDir = std::make_unique<QTemporaryDir>(
            QStringLiteral(ZELMA_BINARY_DIR "/tests/cli/worlds/world-XXXXXX"));
        EXPECT_TRUE(mDir->isValid());
        QDir().mkpath(programFolder());
        EXPECT_TRUE(QFile::copy(kCliProgram, cliPath()));
        QFile::setPermissions(cliPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        maker = RunProgram(kMakerProgram,
                           QStringList{QStringLiteral("--today"), kToday,
                                       QStringLiteral("--program-folder"), programFolder()} +
                               makerOptions + QStringList{folder()},
                           environment());
        EXPECT_EQ(maker.exitCode, 0) << maker.err.toStdString();
    }

    ~SampleWorld() { stopPeer(); }

    QString folder() const { return mDir->filePath(QStringLiteral("world")); }
    QString path(const QString& name) const { return QDir(folder()).filePath(name); }
    QString programFolder() const { return mDir->filePath(QStringLiteral("bin")); }
    QString cliPath() const { return QDir(programFolder()).filePath(QStringLiteral("zelma-cli")); }
    QString branchPath() const { return path(QStringLiteral("datos/MUESTRA.FDB")); }
    QString serverPath() const { return path(QStringLiteral("servidor/MUESTRA.FDB")); }
    QString requestsPath() const { return path(QStringLiteral("servidor/solicitudes.fdb")); }

    // Starts the peer on the world's configuration (or another one) and points the branch at
    // its port, as the run script does.
    void startPeer(const QString& config = QString()) {
        peer = std::make_unique<PeerProcess>(
            !config.isEmpty() ? config
                              : path(mServerConfig ? QStringLiteral("peer-server.conf")
                                                   : QStringLiteral("peer.conf")));
        ASSERT_NE(peer->port(), 0);
        pointAt(peer->port());
    }
    void stopPeer() { peer.reset(); }

    // From here on the peer reaches its databases through the Firebird server, so that a test
    // may kill it (PeerOverServer.h).
    void servePeerThroughServer() {
        ReadyPeerDatabasesForServer(path(QStringLiteral("peer.conf")), requestsPath(),
                                    {serverPath()});
        writePeerConfig(QStringLiteral("peer-server.conf"),
                        {{QStringLiteral("^"), PeerDatabaseServerSettings()}});
        mServerConfig = true;
    }

    // Points the branch at a port through the maker, as the run script does.
    void pointAt(int serverPort) {
        const ProgramRun pointed = RunProgram(
            kMakerProgram, {QStringLiteral("--port"), QString::number(serverPort), folder()},
            environment());
        ASSERT_EQ(pointed.exitCode, 0) << pointed.err.toStdString();
        port = serverPort;
    }

    // A configuration of the peer beside the world's own: its text with each pattern
    // replaced, in a file only its owner may read. Returns the file's path.
    QString writePeerConfig(const QString& name,
                            const QList<std::pair<QString, QString>>& replacements) const {
        QFile original(path(QStringLiteral("peer.conf")));
        EXPECT_TRUE(original.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(original.readAll());
        for (const auto& [pattern, replacement] : replacements)
            text.replace(QRegularExpression(pattern), replacement);
        const QString configPath = path(name);
        QFile config(configPath);
        EXPECT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        config.write(text.toUtf8());
        return configPath;
    }

    // The system's environment with the world's locale.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), mLocale);
        return environment;
    }

    // The world's environment with its connection sources, as its programs run in.
    QProcessEnvironment programEnvironment() const {
        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("ZELMA_COMMON_APPDATA"), path(QStringLiteral("appdata")));
        environment.insert(QStringLiteral("ZELMA_REGISTRY_FILE"),
                           path(QStringLiteral("registry.reg")));
        return environment;
    }

    // zelma-cli with the world's connection sources.
    ProgramRun cli(const QStringList& arguments) const {
        return RunProgram(cliPath(), arguments, programEnvironment());
    }

    // The branch's replication queue as "tabla_id:id:d_tipo", by id.
    QStringList queued() const { return QueuedRows(branchPath()); }
    // The documents the peer accepted requests for, as "id:branch"; stops the peer, which
    // keeps its database to itself while it runs.
    QStringList requested() {
        stopPeer();
        return mServerConfig ? ReadRowsThroughServer(requestsPath(), kRequestRowsSql)
                             : RequestedRows(requestsPath());
    }
    // The id of a document of either database by its folio.
    int documentId(const QString& database, const QString& folio) const {
        const QStringList rows = ReadRows(
            database,
            QStringLiteral("select docto_in_id from doctos_in where folio = '%1' order by 1")
                .arg(folio));
        return rows.isEmpty() ? 0 : rows.last().toInt();
    }

    ProgramRun maker;
    // The port the branch was last pointed at; 0 before.
    int port = 0;
    std::unique_ptr<PeerProcess> peer;

private:
    bool mServerConfig = false;
    QString mLocale;
    std::unique_ptr<QTemporaryDir> mDir;
};
