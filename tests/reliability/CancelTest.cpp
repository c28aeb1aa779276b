// "Cancelar" (and Escape) while a command runs on its worker: at each stage the command stops
// at once and keeps its promises. A search keeps nothing of its own and leaves the earlier one,
// says so in the status bar and shows no summary; a send stops between two documents and
// tells what went as after a refusal.
#include "FaultWorld.h"
#include "db/FirebirdError.h"
#include "recon/Search.h"
#include "support/ReplicationRecords.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <ibase.h>

namespace {

// How a person stops the command: the button or the key.
enum class Stop { Button, Escape };

// Asks the window's thread to stop the command as a person would.
void PressStop(TfMainInv& window, Stop how) {
    QMetaObject::invokeMethod(
        &window,
        [&window, how] {
            if (how == Stop::Button)
                window.bCancelar->click();
            else
                QTest::keyClick(&window, Qt::Key_Escape);
        },
        Qt::QueuedConnection);
}

// A loopback listener that accepts connections into its backlog and never says a word.
struct SilentListener {
    SilentListener() { EXPECT_EQ(SocketListen("127.0.0.1", 0, socket, port), 0); }
    ~SilentListener() { close(); }
    // Closing resets the connections it held, which ends every wait on them.
    void close() {
        SocketClose(socket);
        socket = InvalidSocket;
    }
    SocketHandle socket = InvalidSocket;
    int port = 0;
};

// Three documents on both sides and one that only the server holds, searched once: a
// cancelled search must leave these rows in the grid.
void StartSearched(FaultWorld& w) {
    for (int i = 1; i <= 3; ++i)
        w.addBoth(Doc(QStringLiteral("Entrada"), QStringLiteral("M%1").arg(i)));
    w.server->addDocument(Doc(QStringLiteral("Entrada"), QStringLiteral("M4")));
    w.start(1);
    w.search();
    ASSERT_EQ(w.takeBoxes().size(), 1);
    ASSERT_EQ(w.ws().comparison().recordCount(), 1);
    ASSERT_TRUE(w.window->bRepLocal->isEnabled());
}

// The grid's rows and what the workspace holds of the search they came from.
struct Searched {
    QStringList rows;
    QString server; // received, open, total, range
    bool operator==(const Searched&) const = default;
};
Searched SearchedOf(Workspace& ws) {
    return {TicksOf(ws.comparison()), QStringLiteral("%1 %2 %3 %4")
                                          .arg(ws.serverTableReceived())
                                          .arg(ws.serverTable().isOpen())
                                          .arg(ws.counts().serverTotal)
                                          .arg(ws.lastSearch().desde.toString(Qt::ISODate))};
}

// What a cancelled search leaves: no box, the status bar says so, nothing of its server rows,
// the grid's rows and the server's side of the search before, the window usable again, and all
// of it long before the read time-out would have ended the wait.
void ExpectCancelledSearch(FaultWorld& w, const Searched& before, qint64 elapsedMs) {
    EXPECT_TRUE(w.takeBoxes().isEmpty());
    EXPECT_LT(elapsedMs, FaultWorld::kReadTimeoutMs);
    EXPECT_EQ(w.window->StatusPanels[0]->text(), CancelledSearchText());
    Workspace& ws = w.ws();
    const Searched after = SearchedOf(ws);
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.server, before.server);
    EXPECT_FALSE(ws.link().isOpen());
    EXPECT_FALSE(ws.link().socket().isOpen());
    EXPECT_FALSE(w.window->commandRunning());
    EXPECT_FALSE(w.window->bCancelar->isVisible());
    EXPECT_TRUE(w.window->bBuscar->isEnabled());
    EXPECT_FALSE(w.window->bRepLocal->isEnabled());
    EXPECT_FALSE(w.ui.waitCursor);
}

struct ServerStage {
    const char* name;
    FaultProxy::Watch watch;
    QByteArray pattern; // the stop is pressed once these bytes have passed; then silence
    Stop how;
};

class CancelAtServerStage : public testing::TestWithParam<ServerStage> {};

// The server goes silent at a stage of the conversation and the person stops the search: the
// connection is closed at once, no "Desconectado" box follows, and a new search works.
TEST_P(CancelAtServerStage, LeavesNothingOfTheServer) {
    const ServerStage& stage = GetParam();
    FaultWorld w;
    StartSearched(w);
    const Searched before = SearchedOf(w.ws());

    FaultProxy::Plan plan;
    plan.watch = stage.watch;
    plan.pattern = stage.pattern;
    plan.then = FaultProxy::Then::Play;
    plan.play = FaultProxy::Silence;
    plan.action = [&w, how = stage.how] { PressStop(*w.window, how); };
    w.proxy->addPlan(plan);
    QElapsedTimer clock;
    clock.start();
    w.search();
    ASSERT_TRUE(w.proxy->triggered());
    ExpectCancelledSearch(w, before, clock.elapsed());
    EXPECT_TRUE(w.proxy->waitIdle());

    w.search();
    const QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, SummaryText(0, 1, 3, 4));
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CancelAtServerStage,
    testing::Values(
        // Admitted is never heard: the wait is the handshake's.
        ServerStage{"Handshake", FaultProxy::Watch::ToolBytes, QByteArray("\r\n"), Stop::Button},
        // The first block of the table came, the rest never does.
        ServerStage{"MidReceive", FaultProxy::Watch::PeerBytes, QByteArray("CC\r\n"), Stop::Button},
        ServerStage{"MidReceiveByEscape", FaultProxy::Watch::PeerBytes, QByteArray("CC\r\n"),
                    Stop::Escape}),
    [](const testing::TestParamInfo<ServerStage>& info) { return info.param.name; });

// A listener that never answers, not even the connection's first bytes: the stop ends the
// wait of the first read at once.
TEST(Cancel, SilentListener) {
    FaultWorld w;
    StartSearched(w);
    const Searched before = SearchedOf(w.ws());
    const SilentListener silent;
    w.ws().settings().fPuerto = QString::number(silent.port);
    QTimer::singleShot(300, w.window.get(), [&w] { w.window->bCancelar->click(); });
    QElapsedTimer clock;
    clock.start();
    w.search();
    ExpectCancelledSearch(w, before, clock.elapsed());
}

// The branch's statement is cancelled in the engine while its rows load: the search stops
// there with nothing of it kept, and the next search reads the whole branch again (the
// cancel is not left pending on the connection, the transaction was rolled back).
TEST(Cancel, MidBranchLoad) {
    FaultWorld w;
    w.branch->generate({7, 20000, QDate(2024, 5, 1), QDate(2024, 5, 31)});
    w.server->addDocument(Doc(QStringLiteral("Entrada"), QStringLiteral("S1")));
    w.start(500);
    Workspace& ws = w.ws();
    // A search of a month without documents, so that the grid has rows of its own (none).
    w.search(QDate(2024, 4, 1), QDate(2024, 4, 30));
    ASSERT_EQ(w.takeBoxes().size(), 1);
    const Searched before = SearchedOf(ws);

    // Stops at the branch load's first report, on the loading thread itself.
    struct StopAtReading : ProgressSink {
        Cancellation* cancel = nullptr;
        QStringList seen;
        void showProgress(const QString& text, int) override {
            seen << text;
            if (text.startsWith(QStringLiteral("Leyendo la sucursal")))
                cancel->request();
        }
        void endProgress() override {}
    } stopAtReading;
    stopAtReading.cancel = &ws.stopRequest();
    ProgressSink* windowSink = ws.progress().sink();
    ws.progress().setSink(&stopAtReading);
    ws.progress().setInterval(std::chrono::milliseconds(0));
    w.search();
    ws.progress().setSink(windowSink);
    ASSERT_TRUE(std::any_of(stopAtReading.seen.cbegin(), stopAtReading.seen.cend(),
                            [](const QString& t) { return t.startsWith(u"Leyendo la sucursal"); }));
    ExpectCancelledSearch(w, before, 0);

    w.search();
    const QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("Total de docs en el servidor: 1")))
        << boxes[0].text.toStdString();
    EXPECT_GT(ws.lastSearch().branchCount, 19000);
}

// Stopped while the server answers the walk's one request: that document went, the walk
// stops before the next, and the summary tells what went as after a refusal. Nothing is
// queued for the rows after it, and the server was told "FIN".
TEST(Cancel, SendStopsBetweenDocuments) {
    FaultWorld w;
    const std::map<QString, int> ids = AddInterleavedDocuments(w);
    w.start(2);
    w.search();
    w.takeBoxes();

    FaultProxy::Plan plan;
    plan.watch = FaultProxy::Watch::ToolBytes;
    plan.pattern = QByteArrayLiteral("INV-ID");
    plan.action = [&w] { w.ws().stopRequest().request(); };
    w.proxy->addPlan(plan);
    w.ui.answers.push_back(ButtonId::Yes);
    w.window->bRepLocal->click();
    ASSERT_TRUE(w.proxy->triggered());

    const QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Enviar inventarios"));
    EXPECT_EQ(boxes[1].caption, QStringLiteral("Aviso del sistema"));
    EXPECT_EQ(boxes[1].text, QStringLiteral("Se enviarán: \run documento de la sucursal al "
                                            "servidor\run documento del servidor a la sucursal"));
    EXPECT_EQ(TicksOf(w.ws().comparison()),
              (QStringList{QStringLiteral("01 --"), QStringLiteral("02 --"),
                           QStringLiteral("03 S-"), QStringLiteral("04 S-")}));
    w.window.reset();
    EXPECT_EQ(QueuedRows(w.branchPath()), QueueRowsFor({ids.at(QStringLiteral("01"))}));
    EXPECT_TRUE(w.proxy->waitIdle());
    EXPECT_TRUE(w.proxy->lastToolBytes().endsWith("FIN\r\n"));
}

// The database link was lost and the server behind the new attach does not answer (a listener
// that never speaks, as a network that swallows packets): the stop walks away from the attach
// at once, for a send and for a search, each telling its stop as it always does, and nothing
// reaches the replication server. Once the database answers, the next command attaches again.
TEST(Cancel, ReattachThatGetsNoAnswer) {
    FaultWorld w;
    StartSearched(w);
    const Searched before = SearchedOf(w.ws());
    SilentListener silent;
    Database& database = w.ws().db().fbDatabase;
    const QString name = database.databaseName();
    // As a statement that met a broken link leaves the connection.
    database.noteFailure(FirebirdError(QStringLiteral("lost"), isc_network_error,
                                       {{isc_arg_gds, isc_network_error, {}}}));
    ASSERT_TRUE(database.lost());
    database.setDatabaseName(QStringLiteral("127.0.0.1/%1:%2").arg(silent.port).arg(name));
    const qsizetype conversations = w.proxy->toolBytes().size();

    QTimer::singleShot(300, w.window.get(), [&w] { w.window->bCancelar->click(); });
    QElapsedTimer clock;
    clock.start();
    w.replicate();
    EXPECT_LT(clock.elapsed(), FaultWorld::kReadTimeoutMs);
    QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Enviar inventarios"));
    EXPECT_EQ(boxes[1].text, QStringLiteral("Se enviarán: \r0 documentos de la sucursal al "
                                            "servidor\r0 documentos del servidor a la sucursal"));
    EXPECT_EQ(SearchedOf(w.ws()).rows, before.rows);
    EXPECT_FALSE(w.window->commandRunning());

    QTimer::singleShot(300, w.window.get(), [&w] { w.window->bCancelar->click(); });
    clock.start();
    w.search();
    ExpectCancelledSearch(w, before, clock.elapsed());
    EXPECT_EQ(w.proxy->toolBytes().size(), conversations);
    EXPECT_TRUE(database.lost());

    silent.close();
    database.setDatabaseName(name);
    w.search();
    boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("Total de docs en el servidor: 4")))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(database.lost());
}

// The queue's insert, or its commit, runs long in the database (a trigger busy for half a
// minute) and the person stops the send there: the engine cancels the statement at once,
// nothing of that row stays queued, its tick stays, and the walk ends as after any stop.
TEST(Cancel, SendStopsInsideTheQueuesStatement) {
    // Busy for half a minute when `when` holds, having first said so where the test can read it.
    auto busyTrigger = [](const QString& head, const QString& when) {
        return head +
               QStringLiteral(" as declare started timestamp; declare ignored int; begin if (") +
               when +
               QStringLiteral(
                   ") then begin "
                   "in autonomous transaction do insert into busy_started values (1); "
                   "started = cast('NOW' as timestamp); "
                   "while (datediff(millisecond from started to cast('NOW' as timestamp)) < "
                   "30000) do ignored = 0; end end");
    };
    const struct {
        const char* name;
        QStringList ddl;
    } cases[] = {
        {"in the insert",
         {busyTrigger(QStringLiteral("create trigger queue_busy for exp_sync_id before insert"),
                      QStringLiteral("1 = 1"))}},
        {"in the commit",
         {QStringLiteral("create trigger queue_marks for exp_sync_id before insert as "
                         "declare ignored int; begin "
                         "ignored = rdb$set_context('USER_TRANSACTION', 'queued', '1'); end"),
          busyTrigger(QStringLiteral("create trigger commit_busy on transaction commit"),
                      QStringLiteral("rdb$get_context('USER_TRANSACTION', 'queued') = '1'"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultWorld w;
        w.branch->addDocument(Doc(QStringLiteral("Entrada"), QStringLiteral("B1")));
        w.branch->execute(QStringLiteral("create table busy_started (marca integer)"));
        w.branch->execute(QStringLiteral("grant insert on busy_started to public"));
        for (const QString& ddl : c.ddl)
            w.branch->execute(ddl);
        w.start(1);
        w.search();
        w.takeBoxes();
        const QStringList ticked = TicksOf(w.ws().comparison());
        ASSERT_EQ(ticked, QStringList{QStringLiteral("B1 S-")});

        // Stops once the statement is busy in the engine.
        QTimer poll;
        QElapsedTimer busyFor;
        QObject::connect(&poll, &QTimer::timeout, w.window.get(), [&] {
            if (!busyFor.isValid() &&
                !ReadRows(w.branchPath(), QStringLiteral("select marca from busy_started"))
                     .isEmpty()) {
                busyFor.start();
                w.window->bCancelar->click();
            }
        });
        poll.start(50);
        w.replicate();
        poll.stop();
        ASSERT_TRUE(busyFor.isValid())
            << "the statement never got busy " << w.ui.boxes.value(1).text.toStdString();
        EXPECT_LT(busyFor.elapsed(), 10000);

        const QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
        ASSERT_EQ(boxes.size(), 2);
        EXPECT_EQ(boxes[1].text, QStringLiteral("Se enviarán: \r0 documentos de la sucursal al "
                                                "servidor\r0 documentos del servidor a la "
                                                "sucursal"));
        EXPECT_EQ(TicksOf(w.ws().comparison()), ticked);
        EXPECT_FALSE(w.window->commandRunning());
        w.window.reset();
        EXPECT_EQ(QueuedRows(w.branchPath()), QStringList());
        EXPECT_TRUE(w.proxy->waitIdle());
        EXPECT_TRUE(w.proxy->lastToolBytes().endsWith("FIN\r\n"));
    }
}

} // namespace
