#pragma once

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <sys/types.h>
#include <unistd.h>

// The replication server peer as its own process, the real executable on a free loopback
// port, so that it can be stopped or killed in the middle of a conversation.
class PeerProcess {
public:
    inline static const QString kProgram =
        QStringLiteral(ZELMA_BINARY_DIR "/server/replication-server");

    // configPath: a configuration file readable by its owner only.
    explicit PeerProcess(const QString& configPath) {
        QFile config(configPath);
        mThroughServer = config.open(QIODevice::ReadOnly) &&
                         ("\n" + config.readAll()).contains("\ndatabase_server");
        mProcess.setProcessChannelMode(QProcess::SeparateChannels);
        // The log goes to a file: a pipe nobody reads while a test runs blocking calls fills
        // up after some hundred conversations, and the peer then stops in its next log line.
        if (mLog.open())
            mProcess.setStandardErrorFile(mLog.fileName());
        // The database engine keeps its files open without close-on-exec; a peer that
        // inherited a test's database would lock the test out of it.
        mProcess.setChildProcessModifier([] { ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); });
        mProcess.start(kProgram, {QStringLiteral("--port"), QStringLiteral("0"), configPath});
        EXPECT_TRUE(mProcess.waitForReadyRead(60000)) << log().toStdString();
        const QString first = QString::fromUtf8(mProcess.readLine()).trimmed();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral(R"(^listening on 127\.0\.0\.1:(\d+)$)")).match(first);
        EXPECT_TRUE(m.hasMatch()) << first.toStdString();
        mPort = m.captured(1).toInt();
        mPid = pid_t(mProcess.processId());
    }
    ~PeerProcess() { stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // 0 when the peer did not start listening.
    int port() const { return mPort; }

    // Asks the peer to end, as an operator would, and waits for it.
    void stop() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.terminate();
            if (!mProcess.waitForFinished(20000))
                mProcess.kill();
        }
        mProcess.waitForFinished(10000);
    }

    // SIGKILL, and back only once the process is gone and its connections with it. Safe from
    // any thread: it does not touch the QProcess object. Only for a peer that reaches its
    // databases through the Firebird server (PeerOverServer.h).
    void kill() const {
        EXPECT_TRUE(mThroughServer) << "a peer killed inside the embedded engine can leave the "
                                       "engine's shared lock files locked";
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

    // What the peer has logged since the last call.
    QString log() {
        QFile file(mLog.fileName());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(mLogRead))
            return QString();
        const QByteArray text = file.readAll();
        mLogRead += text.size();
        return QString::fromUtf8(text);
    }

private:
    QTemporaryFile mLog;
    qint64 mLogRead = 0;
    QProcess mProcess;
    int mPort = 0;
    pid_t mPid = 0;
    bool mThroughServer = false;
};
