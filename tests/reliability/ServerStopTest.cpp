// The Firebird server stopped in the middle of a replication run over a host:path connection.
// Runs alone (RUN_SERIAL): it takes the shared server away from every other test.
#include "FaultWorld.h"
#include "support/FirebirdServer.h"
#include "support/ReplicationRecords.h"

#include <cstdlib>

namespace {

int RunScript(const char* name) {
    return std::system((QByteArray("\"" ZELMA_SOURCE_DIR "/scripts/") + name + "\"").constData());
}

// Brings the server back however the test ends.
struct RestartServerAtExit {
    ~RestartServerAtExit() {
        if (!FirebirdServerReachable()) {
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
    REQUIRE_FIREBIRD_SERVER();
    const RestartServerAtExit restart;
    FaultWorld w;
    std::map<QString, int> branchIds;
    for (const char* folio : {"01", "03", "04"})
        branchIds[QString::fromLatin1(folio)] =
            w.branch->addDocument(Doc(QStringLiteral("Traspaso"), QString::fromLatin1(folio)));
    w.server->addDocument(Doc(QStringLiteral("Traspaso"), QStringLiteral("02")));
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
    EXPECT_EQ(QueuedRows(w.branchPath()), QueueRowsFor({branchIds[QStringLiteral("01")]}));
}
