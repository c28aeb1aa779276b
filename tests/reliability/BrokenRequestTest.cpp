// A connection that breaks after the peer has admitted the window and before the document
// request is through: the search must not take the previous search's server rows as this
// request's answer.
#include "FaultWorld.h"
#include "PeerChannel.h"

namespace {

QStringList CaptionsAndTexts(FaultWorld& w) {
    QStringList shown;
    for (const auto& box : w.takeBoxes())
        shown << box.caption << box.text;
    return shown;
}

} // namespace

// The first search, over May, fills the server side with May's documents. The second, over
// June, is admitted and then reset, so the window finds the connection gone while it sends
// "ZELMA": its one branch document is missing on the server, and none of May's server rows
// come back as rows of June or ticks for the branch.
TEST(BrokenRequest, ResetWhileTheRequestIsSentLeavesNoServerRows) {
    FaultWorld w;
    for (int i = 1; i <= 3; ++i)
        w.addBoth(Doc(QStringLiteral("Entrada"), QStringLiteral("M%1").arg(i)));
    w.server->addDocument(Doc(QStringLiteral("Entrada"), QStringLiteral("M4")));
    w.branch->addDocument(Doc(QStringLiteral("Salida"), QStringLiteral("J1"), {10000},
                              QStringLiteral("N"), QDate(2024, 6, 10)));
    w.start(2);
    const QDate june1(2024, 6, 1);
    const QDate june30(2024, 6, 30);

    w.search();
    ASSERT_EQ(CaptionsAndTexts(w),
              (QStringList{QStringLiteral("Aviso del sistema"), SummaryText(0, 1, 3, 4)}));
    ASSERT_TRUE(w.ws().serverTableReceived());
    ASSERT_EQ(w.ws().serverTable().recordCount(), 4);

    FaultProxy::Plan plan;
    plan.watch = FaultProxy::Watch::PeerBytes;
    plan.pattern = ReplyBytes(HandshakeExpectedAnswer());
    plan.then = FaultProxy::Then::Reset;
    w.proxy->addPlan(plan);
    w.search(june1, june30);
    EXPECT_TRUE(w.proxy->triggered());
    EXPECT_EQ(
        CaptionsAndTexts(w),
        (QStringList{QStringLiteral("Error de conexión"),
                     QStringLiteral("Desconectado: [10054]: Se perdió la conexión con Trelvo"),
                     QStringLiteral("Aviso del sistema"), SummaryText(1, 0, 1, 0)}));
    Workspace& ws = w.ws();
    EXPECT_FALSE(ws.serverTableReceived());
    EXPECT_FALSE(ws.serverTable().isOpen());
    EXPECT_EQ(ws.counts().serverTotal, 0);
    EXPECT_EQ(ws.counts().serverDifferent, 0);
    EXPECT_EQ(TicksOf(ws.comparison()), QStringList{QStringLiteral("J1 S-")});
    ws.comparison().setFiltered(false);
    ws.comparison().first();
    EXPECT_EQ(ws.comparison().asInt(field(Cmp::FF)), Motive::Missing);
    EXPECT_TRUE(ws.comparison().isNull(field(Cmp::IDSrv)));
    ws.comparison().setFiltered(true);
    EXPECT_FALSE(ws.link().isOpen());
    EXPECT_FALSE(ws.link().socket().isOpen());

    // The peer took no harm: the same range searched again finds June empty on the server.
    w.search(june1, june30);
    EXPECT_EQ(CaptionsAndTexts(w),
              (QStringList{QStringLiteral("Aviso del sistema"), SummaryText(1, 0, 1, 0)}));
    EXPECT_TRUE(ws.serverTableReceived());
    EXPECT_EQ(ws.serverTable().recordCount(), 0);
}
