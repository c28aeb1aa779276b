// A stop request ends a program only outside the database library. A process that ends inside
// the embedded engine (by the signal's default action, or killed) can leave a mutex of the
// engine's shared trace table (fb12_trace in the lock folder) locked by nobody; every later
// attach on the machine, the database server's included, then waits on it for good.
#include "DbTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>

namespace {

const QString kWorker = QStringLiteral(ZELMA_BINARY_DIR "/tests/db/engine-worker");

// Starts the worker on the database and waits until its first attach has come back: a worker
// that never gets there is stuck on what an earlier one left behind.
bool StartWorker(QProcess& worker, const QString& database, const QProcessEnvironment& env) {
    worker.setProcessEnvironment(env);
    worker.start(kWorker, {database});
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000 && worker.state() != QProcess::NotRunning) {
        worker.waitForReadyRead(100);
        if (worker.readAllStandardOutput().contains("ready"))
            return true;
    }
    return false;
}

// Whether the process has loaded the embedded engine, which the client library does at the
// first attach of a local file.
bool EngineLoaded(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libEngine12.so");
}

} // namespace

// The worker attaches, reads and detaches as fast as it can, so that most stops fall in the
// middle of an engine call; each stop must still end it by the signal, and the next worker
// must attach as before. The workers keep a lock folder of their own, so that a failure here
// locks no other process of the machine.
TEST(StopRequest, EndsTheProgramOutsideTheEngineAndLeavesTheEngineUsable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("WORKER.FDB"));
    CompanyFixture(database).close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD_LOCK"), dir.filePath(QStringLiteral("lock")));

    constexpr int kStops = 24;
    for (int i = 0; i < kStops; ++i) {
        const int signal = i % 2 == 0 ? SIGTERM : SIGINT;
        SCOPED_TRACE(testing::Message() << "stop " << i << ", signal " << signal);
        QProcess worker;
        worker.setProcessEnvironment(env);
        worker.start(kWorker, {database});
        ASSERT_TRUE(worker.waitForStarted());
        // The engine takes that mutex while it starts up in a process: the stops fall from the
        // moment its library is loaded on, a millisecond later each time.
        QElapsedTimer waited;
        waited.start();
        while (!EngineLoaded(worker.processId()) && waited.elapsed() < 30000)
            QThread::usleep(200);
        QThread::usleep(static_cast<unsigned long>(1000 * i));
        ::kill(pid_t(worker.processId()), signal);
        const bool ended = worker.waitForFinished(40000);
        if (!ended) {
            worker.kill();
            worker.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the stop request did not end the worker";
        EXPECT_EQ(worker.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(worker.exitCode(), signal);
        // The next worker attaches as the first one did.
        QProcess probe;
        const bool attached = StartWorker(probe, database, env);
        if (attached) {
            ::kill(pid_t(probe.processId()), SIGTERM);
            probe.waitForFinished(40000);
        }
        // Stuck or not ending: its lock folder is this test's alone.
        probe.kill();
        probe.waitForFinished();
        ASSERT_TRUE(attached) << "the engine was left locked";
    }
}
