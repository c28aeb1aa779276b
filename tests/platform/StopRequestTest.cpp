// The stop requests of the programs, on their own: which signals wind a program down, how a
// program started under nohup keeps to it, and how the end of main closes the requests.
#include "platform/StopRequest.h"
#include "support/StopSignals.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>

namespace {

const QString kWorker = QStringLiteral(ZELMA_BINARY_DIR "/tests/platform/stop-worker");

// Reads the worker's standard output until it holds `line`; false when the worker ended first
// or took longer than 30 seconds.
bool WaitForLine(QProcess& worker, QByteArray& out, const QByteArray& line) {
    QElapsedTimer waited;
    waited.start();
    while (!out.contains(line + '\n')) {
        if (waited.elapsed() > 30000 || worker.state() == QProcess::NotRunning)
            return false;
        worker.waitForReadyRead(100);
        out += worker.readAllStandardOutput();
    }
    return true;
}

// Ends the worker by the signal if it is still running: a test that failed leaves none behind.
void Finish(QProcess& worker, QByteArray& out) {
    if (!worker.waitForFinished(30000)) {
        worker.kill();
        worker.waitForFinished();
    }
    out += worker.readAllStandardOutput();
}

sigset_t CurrentMask() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return mask;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

} // namespace

// A closed terminal (SIGHUP) and Ctrl+\ (SIGQUIT) wind the program down as Ctrl+C and SIGTERM
// do: the command is told to stop, ends by itself, and the program ends by the signal.
TEST(StopRequest, EveryStopSignalWindsTheProgramDown) {
    for (const int signal : kStopSignals) {
        SCOPED_TRACE(testing::Message() << "signal " << signal);
        QProcess worker;
        KeepDefaultStopSignals(worker);
        worker.start(kWorker, {QStringLiteral("wind"), QStringLiteral("20000")});
        QByteArray out;
        ASSERT_TRUE(WaitForLine(worker, out, "ready"));
        ::kill(pid_t(worker.processId()), signal);
        Finish(worker, out);
        EXPECT_EQ(out, "ready\nstop\nwound down\n");
        EXPECT_EQ(worker.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(worker.exitCode(), signal);
    }
}

// nohup leaves SIGHUP ignored for the program: a closed terminal does not stop it, and the other
// stops still do.
TEST(StopRequest, ASignalIgnoredAtTheStartStaysIgnored) {
    QProcess worker;
    worker.setChildProcessModifier([] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGHUP, &ignore, nullptr);
    });
    worker.start(kWorker, {QStringLiteral("wind"), QStringLiteral("20000")});
    QByteArray out;
    ASSERT_TRUE(WaitForLine(worker, out, "ready"));
    ::kill(pid_t(worker.processId()), SIGHUP);
    EXPECT_FALSE(worker.waitForFinished(500));
    EXPECT_EQ(out + worker.readAllStandardOutput(), "ready\n");
    ::kill(pid_t(worker.processId()), SIGTERM);
    Finish(worker, out);
    EXPECT_EQ(out, "ready\nstop\nwound down\n");
    EXPECT_EQ(worker.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(worker.exitCode(), SIGTERM);
}

// A request that comes once main has closed the requests, before main returns or while exit()
// destroys the program's objects, ends the program at once by the request: it never reaches
// the objects onStop works on, and the program does not end as if none had come.
TEST(StopRequest, ARequestAtTheEndOfMainEndsTheProgramAtOnce) {
    for (const bool duringExit : {false, true}) {
        SCOPED_TRACE(duringExit ? "while exit() runs" : "before main returns");
        QProcess worker;
        KeepDefaultStopSignals(worker);
        worker.start(kWorker, {QStringLiteral("end")});
        QByteArray out;
        ASSERT_TRUE(WaitForLine(worker, out, "closed"));
        if (duringExit) {
            worker.write("\n");
            worker.waitForBytesWritten();
            // The worker's objects take a second to go.
            QThread::msleep(100);
        }
        ::kill(pid_t(worker.processId()), SIGINT);
        if (!duringExit) {
            QThread::msleep(300);
            worker.write("\n");
        }
        Finish(worker, out);
        EXPECT_EQ(out, "ready\nclosed\n");
        EXPECT_EQ(worker.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(worker.exitCode(), SIGINT);
    }
}

// A body that throws leaves the stop signals as they were: still held, the program would
// ignore Ctrl+C and SIGTERM for good.
TEST(StopRequest, HoldingStopRequestsLetsThemThroughAgainWhenItsBodyThrows) {
    const sigset_t before = CurrentMask();
    sigset_t inside;
    EXPECT_THROW(HoldingStopRequests([&] {
                     inside = CurrentMask();
                     throw std::runtime_error("the handler could not be put in");
                 }),
                 std::runtime_error);
    const sigset_t after = CurrentMask();
    for (const int signal : kStopSignals) {
        SCOPED_TRACE(testing::Message() << "signal " << signal);
        EXPECT_EQ(sigismember(&inside, signal), 1);
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal));
    }
}
