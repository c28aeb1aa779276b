// The Firebird server stopped in the middle of a replication run and of a search over a
// host:path connection. Runs alone (RUN_SERIAL): it takes the shared server away from every
// other test.
#include "FaultWorld.h"
#include "config/ConnectionSetup.h"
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
    std::map<QString, int> branchIds = AddInterleavedDocuments(w);
    w.start(10, /*overServer=*/true);
    ASSERT_TRUE(w.ws().settings().sDB.startsWith(QStringLiteral("127.0.0.1:")));
    w.search();
    w.takeBoxes();
    ASSERT_EQ(TicksOf(w.ws().comparison()),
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

    // The database's own error, through the general handler; no summary after it.
    ExpectRunEndedAtTheThirdRow(w, QStringLiteral("connection"));

    // Back up, the queue holds 01 alone, whole.
    ASSERT_EQ(RunScript("start-firebird.sh"), 0);
    w.window.reset();
    EXPECT_EQ(QueuedRows(w.branchPath()), QueueRowsFor({branchIds[QStringLiteral("01")]}));
}

// Three documents the same on both sides; the database server stops while the window holds its
// attachment. (The server's conversation and the branch query run side by side, so no byte of
// the conversation marks a moment before the branch query: the server stops before a search.)
// That search reads the handshake's secret as unset, as every failed setting reads, and the
// replication server refuses it; the branch query's failure is dropped as the Parts' order
// wants. The window stays usable. The next command attaches again, once, as the first
// activation did: while the server is down it says so in the same words and runs nothing, and
// once it is back the search goes on as if nothing had happened.
TEST(DatabaseServerStopped, BeforeASearchThenTheNextCommandAttachesAgain) {
    REQUIRE_FIREBIRD_SERVER();
    const RestartServerAtExit restart;
    FaultWorld w;
    for (int i = 1; i <= 3; ++i)
        w.addBoth(Doc(QStringLiteral("Entrada"), QStringLiteral("S%1").arg(i)));
    w.start(10, /*overServer=*/true);
    const QString connected = w.ws().status().text(kConnectionPanel);
    ASSERT_EQ(connected, QStringLiteral("Conectado a ") + w.ws().settings().sDB);
    const QString allSame = QStringLiteral("Hay 0 documentos diferentes en la sucursal\rHay 0 "
                                           "documentos diferentes en el servidor\r\rTotal de "
                                           "docs en la sucursal: 3\rTotal de docs en el "
                                           "servidor: 3");
    w.search();
    ASSERT_EQ(w.takeBoxes().last().text, allSame);

    ASSERT_EQ(RunScript("stop-firebird.sh"), 0);
    w.search();
    QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Aviso del sistema"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Acceso denegado"));
    EXPECT_TRUE(w.ws().db().fbDatabase.lost());
    EXPECT_TRUE(w.window->bBuscar->isEnabled());
    EXPECT_FALSE(w.ui.waitCursor);
    EXPECT_FALSE(w.ws().link().isOpen());

    // Down: one attempt, told as the first activation tells it, and the search goes no further.
    CompanyDatabase probe;
    probe.fbDatabase.setDatabaseName(w.ws().settings().sDB);
    ScriptedUserInterface probeUi;
    ASSERT_FALSE(ConnectDatabase(probe, probeUi));
    const qsizetype conversations = w.proxy->toolBytes().size();
    w.search();
    boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, probeUi.boxes.value(0).caption);
    EXPECT_EQ(boxes[0].text, probeUi.boxes.value(0).text);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error al conectar"));
    EXPECT_EQ(w.proxy->toolBytes().size(), conversations) << "the search ran without a database";
    EXPECT_TRUE(w.window->bBuscar->isEnabled());
    EXPECT_EQ(w.ws().status().text(kConnectionPanel), connected);

    // Back up: the next search attaches again and goes on.
    ASSERT_EQ(RunScript("start-firebird.sh"), 0);
    w.search();
    boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, allSame);
    EXPECT_FALSE(w.ws().db().fbDatabase.lost());
    EXPECT_TRUE(w.ws().db().fbDatabase.connected());
    EXPECT_EQ(w.ws().status().text(kConnectionPanel), connected);
}
