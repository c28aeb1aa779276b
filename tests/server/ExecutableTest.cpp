/*
 * Runs the built replication-server as a child process and judges it from outside, by its exit
 * code, its two output streams and the files it leaves. Runs that must fail go through RunPeer,
 * which waits for the end and collects everything. The serving run keeps its own QProcess, because
 * the test has to learn the port from standard output, talk to the server as a client and then
 * stop it with a signal. Both tests write their configuration to the same peer.ini in the
 * temporary directory.
 */
#include "PeerTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

// The path is joined from adjacent string literals, so ZELMA_BINARY_DIR must be defined as a
// quoted string at build time.
const QString kProgram = QStringLiteral(ZELMA_BINARY_DIR "/server/replication-server");

struct PeerRun {
    int exitCode;
    QString out;
    QString err;
};

// Blocks for up to 30 seconds. A time-out is recorded as a failure but does not stop the function,
// so the caller still gets whatever was written until then; the QProcess destructor kills a child
// that is still running.
PeerRun RunPeer(const QStringList& arguments) {
    QProcess process;
    process.start(kProgram, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << "the program did not end";
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class ExecutableTest : public PeerTest {
protected:
    // Each call overwrites the same peer.ini. The permissions are set on every call, after
    // writing, because truncating an existing file keeps its old mode and one case would otherwise
    // pass its mode on to the next.
    QString writeConfig(const QString& text,
                        QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                               QFileDevice::WriteOwner) {
        const QString path = tempPath(QStringLiteral("peer.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        EXPECT_TRUE(file.setPermissions(permissions));
        return path;
    }
    // The database names are relative. The serving test later finds requests.fdb under tempPath(),
    // the directory that also holds the configuration. The real secret of branch 12 is filled in
    // so that the tests can check that it never shows up in the output.
    QString goodConfig() const {
        return QStringLiteral("port = 4445\nidle_timeout = 5\nrequests_database = requests.fdb\n"
                              "[branch 12]\ndatabase = b12.fdb\nsecret = %1\n")
            .arg(branch12.secret);
    }
};

TEST_F(ExecutableTest, UsageAndConfigurationErrors) {
    struct Case {
        const char* name;
        QStringList arguments; // "CONFIG" stands for the file written from the text below
        QString config;
        QFileDevice::Permissions permissions;
        int exitCode;
        QString message;
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString good = goodConfig();
    // Exit code 2 goes with a wrong command line and the usage text, 1 with a configuration or
    // option value that is refused. In the malformed file block_size stands on the second line,
    // hence "peer.ini:2:". The two names a.ini and b.ini are never created: the count of arguments
    // is what must be refused.
    const Case cases[] = {
        {"no arguments", {}, {}, owner, 2, QStringLiteral("usage: replication-server")},
        {"two files",
         {QStringLiteral("a.ini"), QStringLiteral("b.ini")},
         {},
         owner,
         2,
         QStringLiteral("usage:")},
        {"unknown option",
         {QStringLiteral("--verbose"), QStringLiteral("CONFIG")},
         good,
         owner,
         2,
         QStringLiteral("usage:")},
        {"missing file",
         {tempPath(QStringLiteral("none.ini"))},
         {},
         owner,
         1,
         QStringLiteral("none.ini: the configuration file does not exist")},
        {"malformed file",
         {QStringLiteral("CONFIG")},
         QStringLiteral("requests_database = r.fdb\nblock_size = many\n"),
         owner,
         1,
         QStringLiteral("peer.ini:2: \"block_size\" must be a whole number")},
        {"readable by others",
         {QStringLiteral("CONFIG")},
         good,
         owner | QFileDevice::ReadOther,
         1,
         QStringLiteral("must be readable by its owner only")},
        {"database that does not open",
         {QStringLiteral("CONFIG")},
         QString(good).replace(QStringLiteral("b12.fdb"), QStringLiteral("missing.fdb")),
         owner,
         1,
         QStringLiteral("branch 12: the database ")},
        {"bad port option",
         {QStringLiteral("--port"), QStringLiteral("x"), QStringLiteral("CONFIG")},
         good,
         owner,
         1,
         QStringLiteral("--port must be a number")},
        {"address that is not IPv4",
         {QStringLiteral("--address"), QStringLiteral("localhost"), QStringLiteral("--port"),
          QStringLiteral("0"), QStringLiteral("CONFIG")},
         good,
         owner,
         1,
         QStringLiteral("localhost is not an IPv4 address")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments = c.arguments;
        // An empty text means that no file is written; those cases have no "CONFIG" among their
        // arguments. The others get the path wherever the word occurs, whatever its position.
        if (!c.config.isEmpty()) {
            const QString path = writeConfig(c.config, c.permissions);
            arguments.replaceInStrings(QStringLiteral("CONFIG"), path);
        }
        const PeerRun run = RunPeer(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(branch12.secret));
        // Errors belong on standard error alone, so standard output must stay empty.
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST_F(ExecutableTest, ServesUntilTerminated) {
    const QString path = writeConfig(goodConfig());
    QProcess process;
    // Port 0 lets the system choose a free port, so the test cannot collide with another listener;
    // the number has to be read from the first line of output.
    process.start(kProgram, {QStringLiteral("--port"), QStringLiteral("0"), path});
    ASSERT_TRUE(process.waitForReadyRead(30000)) << process.readAllStandardError().toStdString();
    const QString first = QString::fromUtf8(process.readLine()).trimmed();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(^listening on 127\.0\.0\.1:(\d+)$)")).match(first);
    ASSERT_TRUE(m.hasMatch()) << first.toStdString();
    const int port = m.captured(1).toInt();
    EXPECT_NE(port, 4445); // the option wins over the file

    ToolClient client(branch12.secret);
    ASSERT_TRUE(client.open(port));
    const QDate from(2024, 3, 1);
    const QDate to(2024, 3, 31);
    EXPECT_EQ(ReceivedDocuments(*client.fetch(branch12.id, from, to)),
              ExpectedDocuments(branch12.documents, from, to));
    client.conversation.EndConversation();

    ToolClient stranger(QStringLiteral("no es la clave"));
    EXPECT_FALSE(stranger.open(port));

    // The server must catch the signal and leave by itself: a process killed by an unhandled
    // SIGTERM would be reported as CrashExit instead of NormalExit.
    process.terminate(); // SIGTERM
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // Standard error is read once, after the end, so it holds the whole log: the admission, the
    // refusal and the stop. The read in the assertion on the first output runs only if that
    // assertion fails.
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("branch 12 admitted")));
    EXPECT_TRUE(err.contains(QStringLiteral("refused: a token whose secret belongs to no branch")));
    EXPECT_TRUE(err.contains(QStringLiteral("stopping on signal")));
    EXPECT_FALSE(err.contains(branch12.secret));
    EXPECT_TRUE(QFile::exists(tempPath(QStringLiteral("requests.fdb"))));
}
