// The Firebird server stopped in the middle of a replication run over a host:path connection.
// Runs alone (RUN_SERIAL): it takes the shared server away from every other test.
#include "FaultWorld.h"

#include <cstdlib>

namespace {

bool FirebirdServerUp() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3050);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return up;
}

int RunScript(const char* name) {
    return std::system((QByteArray("\"" ZELMA_SOURCE_DIR "/scripts/") + name + "\"").constData());
}

// Brings the server back however the test ends.
struct RestartServerAtExit {
    ~RestartServerAtExit() {
        if (!FirebirdServerUp()) {
            EXPECT_EQ(RunScript("start-firebird.sh"), 0);
        }
    }
};

} // namespace

// Branch documents 01, 03 and 04 ticked for the server and server document 02 for the
// branch; the database server stops while 02 is being requested. 01 stays queued and
// committed, 03 fails with the database's error, nothing after it is tried, the server is
// told "FIN", and no summary is shown.
TEST(DatabaseServerStopped, InTheMiddleOfAReplicationRun) {
    if (!FirebirdServerUp()) {
        if (qEnvironmentVariable("CI") == QStringLiteral("true"))
            FAIL() << "The Firebird server on 127.0.0.1:3050 is not running";
        GTEST_SKIP() << "The Firebird server on 127.0.0.1:3050 is not running";
    }
    const RestartServerAtExit restart;
    FaultWorld w;
    std::map<QString, int> branchIds;
    for (const char* folio : {"01", "03", "04"})
        branchIds[QString::fromLatin1(folio)] =
            w.branch->addDocument(FaultDoc(QStringLiteral("Traspaso"), QString::fromLatin1(folio)));
    w.server->addDocument(FaultDoc(QStringLiteral("Traspaso"), QStringLiteral("02")));
    w.start(10, /*overServer=*/true);
    ASSERT_TRUE(w.ws().settings.sDB.startsWith(QStringLiteral("127.0.0.1:")));
    w.search();
    w.takeBoxes();
    ASSERT_EQ(TicksOf(*w.ws().mLocal),
              (QStringList{QStringLiteral("01 S-"), QStringLiteral("02 -R"),
                           QStringLiteral("03 S-"), QStringLiteral("04 S-")}));

    FaultProxy::Plan plan;
    plan.watch = FaultProxy::Watch::ToolBytes;
    plan.pattern = "INV-ID\r\n";
    plan.action = [] { EXPECT_EQ(RunScript("stop-firebird.sh"), 0); };
    plan.then = FaultProxy::Then::Forward;
    w.proxy->addPlan(plan);
    w.replicate();
    ASSERT_TRUE(w.proxy->triggered());

    const QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Enviar inventarios"));
    // The database's own error, through the general handler; no summary after it.
    EXPECT_EQ(boxes[1].caption, QStringLiteral("Zelma"));
    EXPECT_EQ(boxes[1].flags, MessageFlags::IconError | MessageFlags::SystemModal);
    EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("connection")))
        << boxes[1].text.toStdString();
    EXPECT_EQ(TicksOf(*w.ws().mLocal),
              (QStringList{QStringLiteral("01 --"), QStringLiteral("02 --"),
                           QStringLiteral("03 S-"), QStringLiteral("04 S-")}));
    EXPECT_TRUE(w.proxy->waitIdle());
    EXPECT_TRUE(w.proxy->lastToolBytes().endsWith("FIN\r\n"));
    EXPECT_FALSE(w.ws().link.Conectado);
    EXPECT_FALSE(w.ws().link.fSocket.isOpen());
    EXPECT_FALSE(w.ui.waitCursor);
    EXPECT_TRUE(w.window->bRepLocal->isEnabled());

    // Back up, the queue holds 01 alone, whole.
    ASSERT_EQ(RunScript("start-firebird.sh"), 0);
    w.window.reset();
    EXPECT_EQ(ReadRows(w.branchPath(),
                       QStringLiteral("select tabla_id, id, d_tipo from exp_sync_id order by id")),
              QStringList{QStringLiteral("1012:%1:U").arg(branchIds[QStringLiteral("01")])});
}
