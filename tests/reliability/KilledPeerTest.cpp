// The peer process killed at chosen points of a search's table stream and of a replication
// run's requests: what the window says, which rows and ticks result, and that nothing waits
// for a time-out on a connection that is gone.
#include "FaultWorld.h"
#include "support/ReplicationRecords.h"

#include <QElapsedTimer>

namespace {

constexpr unsigned Modal = MessageFlags::SystemModal;
const QString kLost = QStringLiteral("Desconectado: [10054]: Se perdió la conexión con Trelvo");

struct Shown {
    QString caption;
    QString text;
    unsigned flags;
    friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << s.caption.toStdString() << " / " << s.text.toStdString() << " / " << s.flags;
}

std::vector<Shown> ShownBoxes(FaultWorld& w) {
    std::vector<Shown> shown;
    for (const auto& box : w.takeBoxes())
        shown.push_back({box.caption, box.text, box.flags});
    return shown;
}

Shown SummaryBox(const QString& text) {
    return {QStringLiteral("Aviso del sistema"), text, MessageFlags::IconInformation | Modal};
}

Shown LostBox() {
    return {QStringLiteral("Error de conexión"), kLost, MessageFlags::IconWarning | Modal};
}

} // namespace

// Six documents the same on both sides, streamed two per block: a kill before the first
// block, between blocks or inside a block leaves the server side empty or with the rows of
// the blocks that arrived whole, as the receive of the stream says.
TEST(KilledPeer, InTheMiddleOfTheTableStream) {
    REQUIRE_FIREBIRD_SERVER();
    FaultWorld w;
    w.peerThroughServer = true;
    for (int i = 1; i <= 6; ++i) {
        w.addBoth(Doc(QStringLiteral("Entrada"), QStringLiteral("F%1").arg(i)));
    }
    w.start(2);

    struct Case {
        const char* name;
        FaultProxy::Watch watch;
        QByteArray pattern;
        qsizetype extra;
        std::vector<Shown> boxes;
        int serverRows;
    };
    const Case cases[] = {
        {"before the first block",
         FaultProxy::Watch::ToolBytes,
         "ZELMA\r\n",
         0,
         {LostBox(), SummaryBox(SummaryText(6, 0, 6, 0))},
         0},
        // The next length line is then an empty line, which is no whole number.
        {"between the first and the second block",
         FaultProxy::Watch::PeerBytes,
         "CC\r\n",
         0,
         {LostBox(),
          {QStringLiteral("Error al recibir los datos"),
           QStringLiteral("'' no es un valor entero válido"), MessageFlags::IconError | Modal},
          SummaryBox(SummaryText(6, 0, 6, 0))},
         0},
        // Past the second block's length line and a few of its bytes.
        {"inside the second block",
         FaultProxy::Watch::PeerBytes,
         "CC\r\n",
         12,
         {LostBox(), SummaryBox(SummaryText(4, 0, 6, 2))},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultProxy::Plan plan;
        plan.watch = c.watch;
        plan.pattern = c.pattern;
        plan.extra = c.extra;
        plan.action = [&w] { w.peer->kill(); };
        plan.then = FaultProxy::Then::Cut;
        w.proxy->addPlan(plan);
        QElapsedTimer timer;
        timer.start();
        w.search();
        EXPECT_LT(timer.elapsed(), FaultWorld::kReadTimeoutMs) << "waited for a dead peer";
        EXPECT_TRUE(w.proxy->triggered());
        EXPECT_EQ(ShownBoxes(w), c.boxes);
        EXPECT_EQ(w.ws().counts().serverTotal, c.serverRows);
        EXPECT_FALSE(w.ws().link().isOpen());
        EXPECT_FALSE(w.ws().link().socket().isOpen());
        EXPECT_TRUE(w.proxy->waitIdle());
        EXPECT_TRUE(w.proxy->lastToolBytes().endsWith("FIN\r\n"));
        EXPECT_TRUE(w.window->bBuscar->isEnabled());

        // A new peer, and the same window searches again as if nothing had happened.
        w.startPeer(2);
        w.search();
        EXPECT_EQ(ShownBoxes(w), std::vector<Shown>{SummaryBox(SummaryText(0, 0, 6, 6))});
        EXPECT_EQ(w.ws().counts().serverTotal, 6);
    }
}

// Branch documents 01, 03 and 06 ticked for the server, server documents 02, 04 and 05
// ticked for the branch, walked in folio order; the peer dies on the request for 04. What was
// done before stays done, the rest keeps its ticks, and the summary counts what was done.
TEST(KilledPeer, InTheMiddleOfTheDocumentRequests) {
    REQUIRE_FIREBIRD_SERVER();
    FaultWorld w;
    w.peerThroughServer = true;
    std::map<QString, int> branchIds;
    std::map<QString, int> serverIds;
    for (const char* folio : {"01", "03", "06"})
        branchIds[QString::fromLatin1(folio)] =
            w.branch->addDocument(Doc(QStringLiteral("Entrada"), QString::fromLatin1(folio)));
    for (const char* folio : {"02", "04", "05"})
        serverIds[QString::fromLatin1(folio)] =
            w.server->addDocument(Doc(QStringLiteral("Entrada"), QString::fromLatin1(folio)));
    w.start(10);
    w.search();
    ASSERT_EQ(ShownBoxes(w), std::vector<Shown>{SummaryBox(SummaryText(3, 3, 3, 3))});
    ASSERT_EQ(
        TicksOf(w.ws().comparison()),
        (QStringList{QStringLiteral("01 S-"), QStringLiteral("02 -R"), QStringLiteral("03 S-"),
                     QStringLiteral("04 -R"), QStringLiteral("05 -R"), QStringLiteral("06 S-")}));

    FaultProxy::Plan plan;
    plan.watch = FaultProxy::Watch::ToolBytes;
    plan.pattern = "INV-ID\r\n";
    plan.occurrence = 2;
    plan.action = [&w] { w.peer->kill(); };
    plan.then = FaultProxy::Then::Forward;
    w.proxy->addPlan(plan);
    QElapsedTimer timer;
    timer.start();
    w.replicate();
    EXPECT_LT(timer.elapsed(), FaultWorld::kReadTimeoutMs) << "waited for a dead peer";
    EXPECT_TRUE(w.proxy->triggered());

    const std::vector<Shown> boxes = ShownBoxes(w);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Enviar inventarios"));
    EXPECT_EQ(boxes[1], LostBox());
    EXPECT_EQ(boxes[2], SummaryBox(QStringLiteral("Se enviarán: \r2 documentos de la sucursal al "
                                                  "servidor\run documento del servidor a la "
                                                  "sucursal")));
    EXPECT_EQ(
        TicksOf(w.ws().comparison()),
        (QStringList{QStringLiteral("01 --"), QStringLiteral("02 --"), QStringLiteral("03 --"),
                     QStringLiteral("04 -R"), QStringLiteral("05 -R"), QStringLiteral("06 S-")}));
    EXPECT_TRUE(w.proxy->waitIdle());
    EXPECT_TRUE(w.proxy->lastToolBytes().endsWith("FIN\r\n"));
    EXPECT_FALSE(w.ws().link().isOpen());

    // The branch queue holds the two documents handled before the kill, committed; the
    // peer recorded the one request it accepted.
    w.window.reset();
    EXPECT_EQ(QueuedRows(w.branchPath()),
              QueueRowsFor({branchIds[QStringLiteral("01")], branchIds[QStringLiteral("03")]}));
    EXPECT_EQ(w.requestedRows(),
              RequestsFor({serverIds[QStringLiteral("02")]}, FaultWorld::kBranchId));
}
