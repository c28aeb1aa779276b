/*
 * Presses the send button of a branch window after a real search and checks the outcome: the
 * branch's queue, the requests made to the server, the ticks left in the comparison and the peer's
 * log. A test adds its documents, calls start(), then Search() and Replicate(), which stores the
 * answer to the confirmation before it clicks. Boxes pile up in ui.boxes in the order shown;
 * Search() empties that list, so index 0 is then the confirmation. The peer works on its own time,
 * so its log is read after WaitForPeerIdle().
 */
#include "BranchWorld.h"
#include "support/ReplicationRecords.h"

#include "PeerDatabases.h"
#include "app/ComparisonModel.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "support/RowTicks.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QTableView>
#include <QThread>
#include <map>

namespace {

const QString kConfirm = QStringLiteral("¿Desea enviar los documentos marcados?");
// The carriage returns separate the lines of the box and belong to the text, which is compared
// character for character.
const QString kNothingDone = QStringLiteral("Se enviarán: \r0 documentos de la sucursal al "
                                            "servidor\r0 documentos del servidor a la sucursal");

QStringList Queued(BranchWorld& w) {
    return QueuedRows(w.branchPath());
}

QStringList Requested(BranchWorld& w) {
    return RequestedRows(w.requestsPath());
}

QStringList RequestsFor(const QList<int>& ids) {
    // Fills in the branch id of the test world; the leading :: names the two-argument helper from
    // outside this namespace.
    return ::RequestsFor(ids, BranchWorld::kBranchId);
}

// Every row's ticks by "concept/folio", hidden rows included.
std::map<QString, Ticks> TicksByKey(const MemTable& t) {
    // In each pair the first tick sends the row from the branch and the second asks the server for
    // it. Two rows with the same key share one entry and the later row wins, so tests that use
    // this keep their keys unique.
    std::map<QString, Ticks> ticks;
    for (int row = 0; row < t.rowCountAll(); ++row)
        ticks[t.textAt(row, field(Cmp::Concepto)) + u'/' + t.textAt(row, field(Cmp::Folio))] = {
            t.boolAt(row, field(Cmp::Sel)), t.boolAt(row, field(Cmp::SelSrv))};
    return ticks;
}

// Waits until the peer has finished every conversation, so that its log is complete.
void WaitForPeerIdle(BranchWorld& w) {
    QElapsedTimer timer;
    timer.start();
    // Gives up after ten seconds, so that a conversation that hangs fails the check below instead
    // of blocking the whole run.
    while (w.peer->openConversations() > 0 && timer.elapsed() < 10000)
        QThread::msleep(10);
    // An ASSERT inside a helper leaves only the helper; the test that called it goes on.
    ASSERT_EQ(w.peer->openConversations(), 0);
}

// Counts lines and not occurrences: a line that holds the part twice adds one. Letter case
// matters.
int CountLines(const QStringList& log, const QString& part) {
    int n = 0;
    for (const QString& line : log)
        n += line.contains(part) ? 1 : 0;
    return n;
}

// Every conversation the peer saw ended with "FIN": none was dropped or failed.
void ExpectEveryConversationEnded(BranchWorld& w) {
    // The log covers the search as well as the run, so a fault in either conversation is caught.
    WaitForPeerIdle(w);
    for (const QString& line : w.peerLog())
        EXPECT_FALSE(line.contains(u"dropped:") || line.contains(u"failed:")) << line.toStdString();
}

void Search(BranchWorld& w) {
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    ASSERT_EQ(w.ui.boxes.size(), 1) << w.ui.boxes.value(0).text.toStdString();
    ASSERT_TRUE(w.ws().comparison().isOpen());
    // What is left in both lists afterwards comes from the command under test, which lets the
    // tests count boxes from 0 and look for a wait cursor.
    w.ui.boxes.clear();
    w.ui.cursorChanges.clear();
}

// Presses "Replicar los documentos" and answers the confirmation.
void Replicate(BranchWorld& w, int answer = ButtonId::Yes) {
    // The click carries out the whole run before it returns and asks on the way, so the answer has
    // to be waiting already.
    w.ui.answers.push_back(answer);
    w.window->bRepLocal->click();
}

void MenuCommand(BranchWorld& w, const char* name) {
    // Looks the action up by its object name, which is not its caption; an unknown name gives null
    // and fails with that name in the message.
    auto* action = w.window->PopupMenu->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
}

void ExpectConfirmation(const ScriptedUserInterface::Box& box) {
    EXPECT_EQ(box.text, kConfirm);
    EXPECT_EQ(box.caption, u"Enviar inventarios");
    EXPECT_EQ(box.flags, 0x124u | MessageFlags::SystemModal);
}

void ExpectSummary(const ScriptedUserInterface::Box& box, const QString& text) {
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, u"Aviso del sistema");
    EXPECT_EQ(box.flags, MessageFlags::IconInformation | MessageFlags::SystemModal);
}

// Entrada/1 on the branch only and Salida/1 on the server only: one row each way.
void OneDocumentEachSide(BranchWorld& w) {
    w.branch->addDocument(Doc(QStringLiteral("Entrada"), QStringLiteral("1"), {100}));
    w.server->addDocument(Doc(QStringLiteral("Salida"), QStringLiteral("1"), {100}));
}

// Nothing queued, nothing requested, and every row keeps the ticks it had before the run.
void ExpectNothingSent(BranchWorld& w, const std::map<QString, Ticks>& before) {
    // The ticks are compared as whole maps, so a row that vanished or appeared fails as well as a
    // changed tick.
    EXPECT_TRUE(Queued(w).isEmpty());
    EXPECT_TRUE(Requested(w).isEmpty());
    EXPECT_EQ(TicksByKey(w.ws().comparison()), before);
}

// Holds after a full run, a refused one and a database error alike: whichever way the run ends,
// the cursor, the grid's updates and the connection have to be put back.
void ExpectWindowRestored(BranchWorld& w) {
    EXPECT_FALSE(w.ui.waitCursor);
    EXPECT_FALSE(w.ws().comparison().controlsDisabled());
    EXPECT_FALSE(w.ws().link().isOpen());
}

} // namespace

TEST(Replication, OneAndTwoDocumentsEachWay) {
    struct Case {
        int perSide;
        const char16_t* summary;
    };
    // In these texts "\run" is the escape \r followed by "un": a single document is spelled out,
    // while 2 and 0 appear as digits.
    const Case cases[] = {
        {1, u"Se enviarán: \run documento de la sucursal al servidor\r"
            u"un documento del servidor a la sucursal"},
        {2, u"Se enviarán: \r2 documentos de la sucursal al servidor\r"
            u"2 documentos del servidor a la sucursal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perSide);
        BranchWorld w;
        QList<int> branchIds;
        QList<int> serverIds;
        for (int i = 1; i <= c.perSide; ++i) {
            branchIds << w.branch->addDocument(
                Doc(QStringLiteral("Entrada"), QString::number(i), {100 * i}));
            serverIds << w.server->addDocument(
                Doc(QStringLiteral("Salida"), QString::number(i), {100 * i}));
        }
        // Ticked on the branch side but hidden: no difference, and an amount difference while
        // "Diferencias de importes" is unticked.
        w.addBoth(Doc(QStringLiteral("Igual"), QStringLiteral("1"), {500}));
        // The amounts differ by one, which is enough for a difference and keeps the row hidden
        // while that box is unticked.
        w.branch->addDocument(Doc(QStringLiteral("Importe"), QStringLiteral("1"), {500}));
        w.server->addDocument(Doc(QStringLiteral("Importe"), QStringLiteral("1"), {501}));
        w.start();
        Search(w);
        // recordCount() leaves the hidden rows out: with two documents per side the table holds
        // six rows and four of them show.
        ASSERT_EQ(w.ws().comparison().recordCount(), 2 * c.perSide);

        // Behind the summary the grid already shows what went: ticks cleared, a badge beside
        // each motive.
        std::map<QString, Ticks> ticksAtSummary;
        int badgesAtSummary = 0;
        // Runs while a box is open. The confirmation comes through here too and is passed over by
        // its caption, since nothing has been sent at that point.
        w.ui.onBox = [&](const ScriptedUserInterface::Box& box) {
            if (box.caption != u"Aviso del sistema")
                return;
            ticksAtSummary = TicksByKey(w.ws().comparison());
            const QAbstractItemModel& grid = *w.window->cxGrid1->model();
            // A valid decoration adds 1 and a missing one 0, so the sum is the number of rows with
            // a badge.
            for (int r = 0; r < grid.rowCount(); ++r)
                badgesAtSummary +=
                    grid.index(r, int(Column::FF)).data(Qt::DecorationRole).isValid();
        };
        Replicate(w);
        // The callback refers to locals of this turn of the loop that are destroyed before the
        // world.
        w.ui.onBox = nullptr;

        ASSERT_EQ(w.ui.boxes.size(), 2) << w.ui.boxes.last().text.toStdString();
        ExpectConfirmation(w.ui.boxes[0]);
        ExpectSummary(w.ui.boxes[1], QString::fromUtf16(c.summary));
        // Equal maps mean that no tick was changed after the summary closed. Had the callback
        // never run, its map would be empty and this would fail.
        EXPECT_EQ(ticksAtSummary, TicksByKey(w.ws().comparison()));
        EXPECT_EQ(badgesAtSummary, 2 * c.perSide);
        // Search() emptied the list, so a wait cursor found here was set by this run.
        EXPECT_TRUE(w.ui.cursorChanges.contains(true));
        ExpectWindowRestored(w);

        EXPECT_EQ(Queued(w), QueueRowsFor(branchIds));
        EXPECT_EQ(Requested(w), RequestsFor(serverIds));
        const auto ticks = TicksByKey(w.ws().comparison());
        for (int i = 1; i <= c.perSide; ++i) {
            EXPECT_EQ(ticks.at(u"Entrada/"_qs + QString::number(i)), (Ticks{false, false}));
            EXPECT_EQ(ticks.at(u"Salida/"_qs + QString::number(i)), (Ticks{false, false}));
        }
        // Hidden rows are neither sent nor cleared.
        EXPECT_EQ(ticks.at(u"Igual/1"_qs), (Ticks{true, false}));
        EXPECT_EQ(ticks.at(u"Importe/1"_qs), (Ticks{true, false}));
        ExpectEveryConversationEnded(w);
    }
}

TEST(Replication, ARefusedRequestStopsTheWalkAtThatRow) {
    BranchWorld w;
    QList<int> serverIds;
    for (int i = 1; i <= 5; ++i)
        serverIds << w.server->addDocument(Doc(QStringLiteral("A"), QString::number(i), {100}));
    // Branch-only rows before the third request and after it, in concept and folio order.
    const int before = w.branch->addDocument(Doc(QStringLiteral("A"), QStringLiteral("0"), {100}));
    // Folios are ordered as text, so "35" falls between "3" and "4" and this row comes right after
    // the request that is refused.
    w.branch->addDocument(Doc(QStringLiteral("A"), QStringLiteral("35"), {100}));
    w.branch->addDocument(Doc(QStringLiteral("B"), QStringLiteral("1"), {100}));
    w.start();
    Search(w);

    // The server's copy loses the third document after the search.
    WaitForPeerIdle(w);
    // Taken away only now, so the comparison still holds an id that the server no longer has.
    RemoveDocument(w.serverPath(), serverIds[2]);

    Replicate(w);
    ASSERT_EQ(w.ui.boxes.size(), 2) << w.ui.boxes.last().text.toStdString();
    ExpectSummary(w.ui.boxes[1], u"Se enviarán: \run documento de la sucursal al servidor\r"
                                 u"2 documentos del servidor a la sucursal"_qs);
    ExpectWindowRestored(w);
    EXPECT_EQ(Queued(w), QueueRowsFor({before}));
    EXPECT_EQ(Requested(w), RequestsFor({serverIds[0], serverIds[1]}));
    const auto ticks = TicksByKey(w.ws().comparison());
    // The walk goes A/0, A/1, A/2, A/3. The first three went and lost their ticks, which gives the
    // one and two of the summary; A/3 and all rows behind it keep theirs, whichever side they are
    // ticked for.
    const std::map<QString, Ticks> expected = {
        {u"A/0"_qs, {false, false}}, {u"A/1"_qs, {false, false}}, {u"A/2"_qs, {false, false}},
        {u"A/3"_qs, {false, true}},  {u"A/35"_qs, {true, false}}, {u"A/4"_qs, {false, true}},
        {u"A/5"_qs, {false, true}},  {u"B/1"_qs, {true, false}},
    };
    EXPECT_EQ(ticks, expected);
    ExpectEveryConversationEnded(w);
    // Exactly one refusal: the run does not ask for the same document again.
    EXPECT_EQ(
        CountLines(w.peerLog(), u"INV-ID "_qs + QString::number(serverIds[2]) + u" refused"_qs), 1);
}

TEST(Replication, UnreachableServerQueuesNothing) {
    BranchWorld w;
    OneDocumentEachSide(w);
    w.start();
    Search(w);
    const auto before = TicksByKey(w.ws().comparison());
    // Stopped after the search, which needs the server to fill the comparison.
    w.peer->stop();

    Replicate(w);
    // A failed connection opens no box of its own; the user sees only the confirmation and the
    // summary with zeros.
    ASSERT_EQ(w.ui.boxes.size(), 2) << w.ui.boxes.last().text.toStdString();
    ExpectSummary(w.ui.boxes[1], kNothingDone);
    ExpectWindowRestored(w);
    // Entrada/1 needs only the branch's own queue, and yet it is not queued either: without a
    // connection the walk does not start.
    ExpectNothingSent(w, before);
}

TEST(Replication, ARefusedHandshakeSendsNothing) {
    BranchWorld w;
    OneDocumentEachSide(w);
    w.start();
    Search(w);
    const auto before = TicksByKey(w.ws().comparison());
    // The branch's secret changes after the search: the server no longer knows it.
    {
        // Opens the branch's existing database a second time. The block closes it again before the
        // run reads the new secret.
        CompanyFixture branch(w.branchPath(), FixtureMode::Open);
        branch.writeSetting({HandshakeSettingTop(), HandshakeSettingSub(), HandshakeSettingName()},
                            HandshakeSettingValue(QStringLiteral("otro-secreto")));
        branch.close();
    }

    Replicate(w);
    ASSERT_EQ(w.ui.boxes.size(), 3);
    ExpectConfirmation(w.ui.boxes[0]);
    // The server's answer, then the summary of nothing done.
    EXPECT_EQ(w.ui.boxes[1].caption, u"Aviso del sistema");
    // The wording of the refusal is left open; it only has to be something other than the answer
    // that accepts the branch.
    EXPECT_NE(w.ui.boxes[1].text, HandshakeExpectedAnswer());
    ExpectSummary(w.ui.boxes[2], kNothingDone);
    ExpectWindowRestored(w);
    ExpectNothingSent(w, before);
    WaitForPeerIdle(w);
    EXPECT_EQ(CountLines(w.peerLog(), u"refused: a token whose secret belongs to no branch"_qs), 1);
}

TEST(Replication, AnsweringNoDoesNothing) {
    BranchWorld w;
    OneDocumentEachSide(w);
    w.start();
    Search(w);
    // The search's conversation has to be in the log before the count is taken, or it would later
    // look like one opened by the run.
    WaitForPeerIdle(w);
    const auto before = TicksByKey(w.ws().comparison());
    const int admitted = CountLines(w.peerLog(), u"admitted"_qs);

    Replicate(w, ButtonId::No);
    ASSERT_EQ(w.ui.boxes.size(), 1);
    ExpectConfirmation(w.ui.boxes[0]);
    EXPECT_FALSE(w.ui.cursorChanges.contains(true));
    ExpectNothingSent(w, before);
    WaitForPeerIdle(w);
    // The same number as before the click, so after a "no" the server is not even contacted.
    EXPECT_EQ(CountLines(w.peerLog(), u"admitted"_qs), admitted);
}

TEST(Replication, ADatabaseErrorWhileQueueingEndsTheRunWithoutSummary) {
    BranchWorld w;
    // In walk order: a queued document, a request, the document the queue refuses, and a
    // request that is never made.
    const int queued = w.branch->addDocument(Doc(QStringLiteral("A"), QStringLiteral("1"), {100}));
    const int asked = w.server->addDocument(Doc(QStringLiteral("B"), QStringLiteral("1"), {100}));
    const int refused = w.branch->addDocument(Doc(QStringLiteral("C"), QStringLiteral("1"), {100}));
    w.server->addDocument(Doc(QStringLiteral("D"), QStringLiteral("1"), {100}));
    // The constraint refuses this one id only, so the insert for A/1 passes and the run fails in
    // the middle, at C/1, and not at its start.
    w.branch->execute(u"ALTER TABLE exp_sync_id ADD CONSTRAINT cola_rechaza CHECK (id <> "_qs +
                      QString::number(refused) + u')');
    w.start();
    Search(w);

    std::map<QString, Ticks> ticksAtError;
    // Copies the ticks while the error box is open, to compare them with those left after the run.
    w.ui.onBox = [&](const ScriptedUserInterface::Box& box) {
        if (box.flags & MessageFlags::IconError)
            ticksAtError = TicksByKey(w.ws().comparison());
    };
    Replicate(w);
    w.ui.onBox = nullptr;
    // The confirmation and the error, with no summary after them, although one document was queued
    // and one requested.
    ASSERT_EQ(w.ui.boxes.size(), 2) << w.ui.boxes.last().text.toStdString();
    ExpectConfirmation(w.ui.boxes[0]);
    EXPECT_EQ(w.ui.boxes[1].flags, MessageFlags::IconError | MessageFlags::SystemModal);
    // The name is matched without regard to case, since the database may spell it otherwise than
    // the statement above did.
    EXPECT_TRUE(w.ui.boxes[1].text.contains(u"COLA_RECHAZA", Qt::CaseInsensitive))
        << w.ui.boxes[1].text.toStdString();
    ExpectWindowRestored(w);
    // What was done before the failing row stays done.
    EXPECT_EQ(Queued(w), QueueRowsFor({queued}));
    EXPECT_EQ(Requested(w), RequestsFor({asked}));
    // A/1 and B/1 were done and are cleared. C/1 failed and keeps its tick, and D/1 was never
    // reached.
    const std::map<QString, Ticks> expected = {
        {u"A/1"_qs, {false, false}},
        {u"B/1"_qs, {false, false}},
        {u"C/1"_qs, {true, false}},
        {u"D/1"_qs, {false, true}},
    };
    EXPECT_EQ(TicksByKey(w.ws().comparison()), expected);
    // The general handler speaks over the grid as the run left it.
    EXPECT_EQ(ticksAtError, expected);
    ExpectEveryConversationEnded(w);
}

TEST(Replication, AStatementThatCannotBePreparedTouchesNothing) {
    struct Case {
        const char* name;
        const char16_t* change;
    };
    // Either change makes the insert into the queue fail as soon as it is prepared, before the
    // first row is looked at.
    const Case cases[] = {
        {"queue table missing", u"DROP TABLE exp_sync_id"},
        {"insert revoked", u"REVOKE INSERT ON exp_sync_id FROM ROLE usuario_microsip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BranchWorld w;
        OneDocumentEachSide(w);
        w.branch->execute(QString::fromUtf16(c.change));
        w.start();
        Search(w);
        WaitForPeerIdle(w);
        const int admitted = CountLines(w.peerLog(), u"admitted"_qs);

        Replicate(w);
        // The error comes second, after the confirmation, so the statement is prepared only once
        // the user has said yes.
        ASSERT_EQ(w.ui.boxes.size(), 2);
        EXPECT_EQ(w.ui.boxes[1].flags, MessageFlags::IconError | MessageFlags::SystemModal);
        EXPECT_TRUE(w.ui.boxes[1].text.contains(u"EXP_SYNC_ID", Qt::CaseInsensitive))
            << w.ui.boxes[1].text.toStdString();
        // Neither the cursor nor the grid was touched, and no conversation was opened.
        EXPECT_FALSE(w.ui.cursorChanges.contains(true));
        EXPECT_FALSE(w.ws().comparison().controlsDisabled());
        const auto ticks = TicksByKey(w.ws().comparison());
        EXPECT_EQ(ticks.at(u"Entrada/1"_qs), (Ticks{true, false}));
        EXPECT_EQ(ticks.at(u"Salida/1"_qs), (Ticks{false, true}));
        // Salida/1 needs no insert and still is not requested. The queue itself is not looked at,
        // because in the first case its table is gone.
        EXPECT_TRUE(Requested(w).isEmpty());
        WaitForPeerIdle(w);
        EXPECT_EQ(CountLines(w.peerLog(), u"admitted"_qs), admitted);
    }
}

TEST(Replication, WithNoTicksTheSummaryReportsZeroBothWays) {
    BranchWorld w;
    OneDocumentEachSide(w);
    w.start();
    Search(w);
    // Clears the ticks of one side and then of the other, so that the walk finds nothing to send.
    MenuCommand(w, "Borrarseleccin1");
    MenuCommand(w, "Borrarseleccin2");
    ASSERT_TRUE(w.ui.boxes.isEmpty());

    Replicate(w);
    ASSERT_EQ(w.ui.boxes.size(), 2);
    ExpectSummary(w.ui.boxes[1], kNothingDone);
    EXPECT_TRUE(Queued(w).isEmpty());
    EXPECT_TRUE(Requested(w).isEmpty());
    // The conversation was opened and ended all the same.
    ExpectEveryConversationEnded(w);
    // One conversation for the search and one for the run.
    EXPECT_EQ(CountLines(w.peerLog(), u"admitted"_qs), 2);
}

TEST(Replication, ATickWithoutAnIdOnItsSideIsLeftAlone) {
    BranchWorld w;
    const int branchOnly =
        w.branch->addDocument(Doc(QStringLiteral("Entrada"), QStringLiteral("1"), {100}));
    const int serverOnly =
        w.server->addDocument(Doc(QStringLiteral("Salida"), QStringLiteral("1"), {100}));
    w.start();
    Search(w);

    // Both rows asked of the server: only the server's own document has an id there.
    MenuCommand(w, "Seleccionartodo2");
    Replicate(w);
    ASSERT_EQ(w.ui.boxes.size(), 2);
    ExpectSummary(w.ui.boxes[1], u"Se enviarán: \r0 documentos de la sucursal al servidor\r"
                                 u"un documento del servidor a la sucursal"_qs);
    EXPECT_EQ(Requested(w), RequestsFor({serverOnly}));
    // The row without a server id is passed over: it is not counted, does not stop the walk as a
    // refusal would, and keeps its tick.
    EXPECT_EQ(TicksByKey(w.ws().comparison()).at(u"Entrada/1"_qs), (Ticks{false, true}));

    // Both rows sent from the branch: only the branch's own document has an id here.
    w.ui.boxes.clear();
    // Ticking a row for the branch takes its server tick away, so Entrada/1 goes from {false,
    // true} to {true, false}, and Salida/1, cleared by the run above, becomes {true, false}.
    MenuCommand(w, "Seleccionartodo1");
    Replicate(w);
    ASSERT_EQ(w.ui.boxes.size(), 2);
    ExpectSummary(w.ui.boxes[1], u"Se enviarán: \run documento de la sucursal al servidor\r"
                                 u"0 documentos del servidor a la sucursal"_qs);
    // Salida/1 comes after Entrada/1 in the walk and has no branch id, so only one document is
    // queued.
    EXPECT_EQ(Queued(w), QueueRowsFor({branchOnly}));
    EXPECT_EQ(TicksByKey(w.ws().comparison()).at(u"Salida/1"_qs), (Ticks{true, false}));
    ExpectEveryConversationEnded(w);
}

TEST(Replication, TheWindowsTickBoxesAndMenuKeepOneSidePerRow) {
    BranchWorld w;
    OneDocumentEachSide(w);
    w.start();

    // Before the first search the table is closed: the general handler reports it.
    MenuCommand(w, "Invertirseleccin1");
    ASSERT_EQ(w.ui.boxes.size(), 1);
    // The command must not fail silently or crash on the closed table; the box carries the message
    // of the error it raised.
    EXPECT_EQ(w.ui.boxes[0].text, u"No se puede realizar esta operación con la tabla cerrada");
    EXPECT_EQ(w.ui.boxes[0].flags, MessageFlags::IconError | MessageFlags::SystemModal);
    w.ui.boxes.clear();

    Search(w);
    ComparisonModel& model = *w.window->gridModel;
    ASSERT_EQ(model.rowCount(), 2);
    // Goes through the model's setData() with the check state role, the way a view does when a box
    // is clicked.
    auto tick = [&](int row, Column column, bool checked) {
        EXPECT_TRUE(model.setData(model.index(row, int(column)),
                                  checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    };
    // Row 1 is the server's document, ticked for the branch.
    tick(1, Column::Sel, true);
    EXPECT_EQ(TicksByKey(w.ws().comparison()).at(u"Salida/1"_qs), (Ticks{true, false}));
    // Ticking one side clears the other, so {true, false} becomes {false, true} and never {true,
    // true}.
    tick(1, Column::SelSrv, true);
    EXPECT_EQ(TicksByKey(w.ws().comparison()).at(u"Salida/1"_qs), (Ticks{false, true}));
    // Taking the tick off does not bring the other side's back: the row ends with none.
    tick(1, Column::SelSrv, false);
    EXPECT_EQ(TicksByKey(w.ws().comparison()).at(u"Salida/1"_qs), (Ticks{false, false}));

    // The menu works on the same rows and returns to the current one.
    w.window->cxGrid1->setCurrentIndex(model.index(1, int(Column::Concepto)));
    // Inverts the server ticks. Entrada/1 goes from {true, false} to {false, true}, losing its
    // branch tick on the way, and Salida/1 from {false, false} to {false, true}.
    MenuCommand(w, "Invertirlaseleccin1");
    const auto ticks = TicksByKey(w.ws().comparison());
    EXPECT_EQ(ticks.at(u"Entrada/1"_qs), (Ticks{false, true}));
    EXPECT_EQ(ticks.at(u"Salida/1"_qs), (Ticks{false, true}));
    // The command walks over the rows and has to come back: the table's position and the view's
    // current row must still agree on row 1.
    EXPECT_EQ(w.ws().comparison().currentPosition(), 1);
    EXPECT_EQ(w.window->cxGrid1->currentIndex().row(), 1);
    EXPECT_TRUE(w.ui.boxes.isEmpty());
}
