/*
 * Checks the reading of a table stream, first the two text scanners by themselves and then
 * ReceiveTable against a scripted peer. A block travels as a length line, the packed bytes and a
 * continuation word: "CC" announces another block and is acknowledged, "FF" ends the stream.
 * StreamRun connects, receives into a RecordingTable, checks that the displays were resumed and
 * collects what the client sent. A test has to queue the peer's steps, and any earlier table
 * contents, before it calls receive().
 */
#include "link/TableStream.h"
#include "LinkTestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

constexpr unsigned Modal = MessageFlags::SystemModal;
// Inside a value 0x02 makes the next character literal, unless that is 0x01, which ends the value.
const QString Esc = QString(QChar(0x02));
const QString End = QString(QChar(0x02)) + QChar(0x01);
const QStringList ThreeColumns = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

// Counts from 1, so with three columns Numbers(6) fills two rows: 1 to 3 and 4 to 6.
QStringList Numbers(int count) {
    QStringList values;
    for (int i = 1; i <= count; ++i)
        values.append(QString::number(i));
    return values;
}

QByteArray LittleEndian(qint32 value) {
    // Shifting the unsigned form keeps the sign bit out of it. 300 is 0x12C and becomes the bytes
    // 2C 01 00 00.
    const quint32 v = quint32(value);
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char((v >> 24) & 0xFF)};
    return QByteArray(bytes, 4);
}

// Receives a stream played by the peer into a fresh table; returns the bytes the client sent.
struct StreamRun {
    LinkFixture f;
    RecordingTable table;
    QByteArray sent;
    // Covers ReceiveTable alone, without connecting or closing, so the time-out tests can compare
    // it with whole waits.
    qint64 elapsedMs = 0;

    explicit StreamRun(int fields = 3, QSet<int> dates = {}) : table(fields, std::move(dates)) {}
    // Usable once per object, because the peer accepts a single client. Only after finish() has
    // closed the socket and joined the peer's thread is sent complete.
    void receive(int timeoutMs = 3000) {
        f.connect(true, timeoutMs);
        QElapsedTimer timer;
        timer.start();
        f.link.ReceiveTable(table);
        elapsedMs = timer.elapsed();
        // Checked here so that it holds for streams that end in a fault as well as for good ones.
        EXPECT_EQ(table.disabled, 0) << "displays left suspended";
        sent = f.finish();
    }
    // The stream ended without rows: the table is open and empty, and neither the peer nor
    // the user was told anything.
    void expectOpenAndEmptyWithNothingSaid() const {
        EXPECT_TRUE(table.isOpen());
        EXPECT_TRUE(table.rows.isEmpty());
        EXPECT_EQ(sent, QByteArray());
        EXPECT_TRUE(f.ui.boxes.isEmpty());
    }
};

} // namespace

TEST(TextShapes, ValuesAndDefinitionItems) {
    struct Case {
        const char* name;
        QString block;
        qsizetype start;
        QString value;
        qsizetype next;
    };
    // next is the position after the end mark. In "abc" plus mark and "x", the mark sits at 3 and
    // 4, so next is 5. When the mark ends the block, "ab" plus mark has 4 characters yet next is
    // 5, so a loop over values must expect to pass the size and not just reach it. The null mark
    // comes back as plain text; turning it into a null is left to the receiver.
    const QList<Case> values = {
        {"plain", QStringLiteral("abc") + End + u'x', 0, QStringLiteral("abc"), 5},
        {"escaped escape", Esc + Esc + End + u'x', 0, Esc, 4},
        {"escaped letter", Esc + QStringLiteral("qz") + End + u'x', 0, QStringLiteral("qz"), 5},
        {"empty", End + QStringLiteral("zz"), 0, QString(), 2},
        {"null mark", QString(QChar(0x03)) + End + u'x', 0, QString(QChar(0x03)), 3},
        {"from the middle", QStringLiteral("a") + End + QStringLiteral("bc") + End + u'x', 3,
         QStringLiteral("bc"), 7},
        // The block's last character is never taken into a value, nor looked at.
        {"no end mark", QStringLiteral("abcd"), 0, QStringLiteral("abc"), 4},
        {"end mark at the very end", QStringLiteral("ab") + End, 0, QStringLiteral("ab"), 5},
        {"escape before the last character", QStringLiteral("ab") + Esc + u'q', 0,
         QStringLiteral("ab"), 5},
    };
    for (const Case& c : values) {
        SCOPED_TRACE(c.name);
        qsizetype position = c.start;
        EXPECT_EQ(NextValue(c.block, position), c.value);
        EXPECT_EQ(position, c.next);
    }
    // A bar and 0x07 both end an item. In "Folio\ax" the escape is \a alone and the x is a
    // separate character, so the separator is at 5 and next is 6. Starting at the very end gives
    // an empty item and moves one past the size.
    const QList<Case> items = {
        {"bar", QStringLiteral("12|x"), 0, QStringLiteral("12"), 3},
        {"bell", QStringLiteral("Folio\ax"), 0, QStringLiteral("Folio"), 6},
        {"empty item", QStringLiteral("||x"), 1, QString(), 2},
        {"at the end", QStringLiteral("ab|"), 3, QString(), 4},
        {"last character not taken", QStringLiteral("abc"), 0, QStringLiteral("ab"), 3},
    };
    for (const Case& c : items) {
        SCOPED_TRACE(c.name);
        qsizetype position = c.start;
        EXPECT_EQ(NextDefinitionItem(c.block, position), c.value);
        EXPECT_EQ(position, c.next);
    }
}

TEST(TableStream, PingsThenEmptyStreamOpenTheTableEmptyAndSendNothing) {
    StreamRun run;
    // Leaves an old row in the table, to show that even a stream without blocks clears what was
    // there.
    run.table.open();
    run.table.append();
    run.table.setText(0, QStringLiteral("old"));
    run.table.post();
    run.f.peer.sendLine("PING").sendLine("PING").sendLine("<FF>");
    run.receive();
    run.expectOpenAndEmptyWithNothingSaid();
}

TEST(TableStream, OneBlockFollowedByFfStoresRowsWithoutAcknowledgement) {
    StreamRun run;
    run.f.peer.send(Counted(PackedBlock(Definitions(ThreeColumns) + Values(Numbers(6)))))
        .sendLine("FF");
    run.receive();
    EXPECT_TRUE(run.table.isOpen());
    EXPECT_EQ(run.table.rows, (QList<QStringList>{{"1", "2", "3"}, {"4", "5", "6"}}));
    EXPECT_EQ(run.sent, QByteArray());
}

TEST(TableStream, RowsShortOfTheirLastValueAreKeptShorterOnesDropped) {
    struct Case {
        int values;
        QList<QStringList> rows;
    };
    // A row counts once it lacks no more than its last value. With three columns, 8 values leave
    // "7" and "8" in a third row whose last field stays empty, while 7 values leave a lone "7"
    // that is dropped.
    const QList<Case> cases = {
        {8, {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", ""}}},
        {7, {{"1", "2", "3"}, {"4", "5", "6"}}},
        {6, {{"1", "2", "3"}, {"4", "5", "6"}}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        StreamRun run;
        run.f.peer.send(Counted(PackedBlock(Definitions(ThreeColumns) + Values(Numbers(c.values)))))
            .sendLine("FF");
        run.receive();
        EXPECT_TRUE(run.table.isOpen());
        EXPECT_EQ(run.table.rows, c.rows);
    }
}

TEST(TableStream, EachBlockBeforeTheLastIsAcknowledgedWithItsLength) {
    const QByteArray first = PackedBlock(Definitions(ThreeColumns) + Values(Numbers(3)));
    const QByteArray second = PackedBlock(Values({"a", "b", "c", "d", "e", "f"}));
    const QByteArray third = PackedBlock(Values({"x", "y", "z"}));
    // The totals given to awaitReceived count from the start of the connection, hence 4 and then
    // 8.
    StreamRun run;
    // The peer sends each next block only once the acknowledgement has arrived, so a client
    // that asked for the next length line first would time out.
    run.f.peer.send(Counted(first))
        .sendLine("CC")
        .awaitReceived(4)
        .send(Counted(second))
        .sendLine("CC")
        .awaitReceived(8)
        .send(Counted(third))
        .sendLine("FF");
    run.receive();
    // The acknowledgement holds the size of the packed block as it travelled, not of the text
    // inside it. The third block is followed by "FF" and gets none.
    EXPECT_EQ(run.sent, LittleEndian(first.size()) + LittleEndian(second.size()));
    EXPECT_EQ(
        run.table.rows,
        (QList<QStringList>{{"1", "2", "3"}, {"a", "b", "c"}, {"d", "e", "f"}, {"x", "y", "z"}}));
    EXPECT_TRUE(run.f.ui.boxes.isEmpty());
}

TEST(TableStream, EscapesNullsAndBothDefinitionSeparators) {
    StreamRun run(2);
    // Two columns defined with "|" and 0x07 mixed; values start after the 0x07.
    const QString block = QStringLiteral("3|0|id|1|9|Folio|\a") + Esc + Esc + End + QChar(0x03) +
                          End + QStringLiteral("a|b") + End + End;
    // The empty item before 0x07 ends the definitions. The values are then an escaped 0x02, the
    // null mark, "a|b", whose bar no longer separates anything, and an empty text, which make two
    // rows of two.
    run.f.peer.send(Counted(PackedBlock(block))).sendLine("FF");
    run.receive();
    EXPECT_EQ(run.table.rows,
              (QList<QStringList>{{Esc, QStringLiteral("<null>")}, {QStringLiteral("a|b"), ""}}));
}

TEST(TableStream, DateColumnsTakeDayNumbersWithTheLocaleSeparator) {
    // The set holds field indexes from 0, so 1 makes the middle column a date.
    StreamRun run(3, {1});
    run.f.peer
        .send(Counted(PackedBlock(Definitions(ThreeColumns) +
                                  Values({"7", "45000.25", "x", "8", "\x03", "y"}))))
        .sendLine("FF");
    run.receive();
    // The null mark is recognised before the text is read as a number, so it gives a null in a
    // date column too.
    EXPECT_EQ(run.table.rows, (QList<QStringList>{{"7", "D:45000.25", "x"}, {"8", "<null>", "y"}}));
}

TEST(TableStream, FaultsEndTheReceiveWithAClosedTable) {
    const QString defs = Definitions(ThreeColumns);
    struct Case {
        const char* name;
        QByteArray stream;
        // Empty unless a case needs a date column, which keeps the other entries to a name and a
        // stream.
        QSet<int> dates = {};
    };
    // Faults in a later block also discard the rows of the first one. An empty date is a fault,
    // unlike the null mark. With four definitions for three columns the fourth value goes to field
    // 3, which RecordingTable rejects by throwing.
    const QList<Case> cases = {
        {"later length line of letters",
         Counted(PackedBlock(defs + Values(Numbers(3)))) + Line("CC") + Line("abc") + Line("FF")},
        {"block that does not unpack", Counted("not a zlib stream") + Line("FF")},
        {"later block that does not unpack", Counted(PackedBlock(defs + Values(Numbers(3)))) +
                                                 Line("CC") + Counted("not a zlib stream") +
                                                 Line("FF")},
        {"date that is not a number",
         Counted(PackedBlock(defs + Values({"1", "mañana", "3"}))) + Line("FF"),
         {1}},
        {"empty date", Counted(PackedBlock(defs + Values({"1", "", "3"}))) + Line("FF"), {1}},
        {"more definitions than columns",
         Counted(PackedBlock(Definitions({"A", "B", "C", "D"}) + Values(Numbers(4)))) + Line("FF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRun run(3, c.dates);
        run.f.peer.send(c.stream);
        run.receive();
        EXPECT_FALSE(run.table.isOpen());
        EXPECT_TRUE(run.table.rows.isEmpty());
        // Fatal, since the checks below index the box.
        ASSERT_EQ(run.f.ui.boxes.size(), 1);
        EXPECT_FALSE(run.f.ui.boxes[0].text.isEmpty());
        EXPECT_EQ(run.f.ui.boxes[0].caption, QStringLiteral("Error al recibir los datos"));
        EXPECT_EQ(run.f.ui.boxes[0].flags, MessageFlags::IconError | Modal);
    }
}

TEST(TableStream, UnknownContinuationWordLeavesTheTableOpenAndEmpty) {
    StreamRun run;
    // The block itself is good and holds two rows. They are not kept, because the word after it is
    // neither "CC" nor "FF".
    run.f.peer.send(Counted(PackedBlock(Definitions(ThreeColumns) + Values(Numbers(6)))))
        .sendLine("XX");
    run.receive();
    run.expectOpenAndEmptyWithNothingSaid();
}

TEST(TableStream, WithoutAConversationTheTableIsNotTouched) {
    StreamRun run;
    run.table.open();
    run.table.append();
    run.table.setText(0, QStringLiteral("kept"));
    run.table.post();
    run.f.peer.sendLine("<FF>");
    // Connects the socket but leaves the conversation closed. receive() would open it, so this
    // test calls ReceiveTable directly.
    run.f.connect(false);
    run.f.link.ReceiveTable(run.table);
    EXPECT_TRUE(run.table.isOpen());
    EXPECT_EQ(run.table.rows.size(), 1);
    EXPECT_EQ(run.table.disabled, 0);
    // Nothing was read either.
    EXPECT_EQ(run.f.link.ReadLine(), QStringLiteral("<FF>"));
    run.f.finish();
}

TEST(TableStream, LostConnectionStopsWithTheTableClosed) {
    struct Case {
        const char* name;
        QByteArray stream;
        int waits; // of 250 ms each before the receive gives up
        QStringList captions;
    };
    const QString lost = QStringLiteral("Error de conexión");
    const QByteArray first = Counted(PackedBlock(Definitions(ThreeColumns) + Values(Numbers(3))));
    // The first case announces 900 bytes and delivers at most 20, so the block and then the word
    // are each waited for. Both waits fail but one box appears, as the first failure ends the
    // conversation and later ones stay silent. In the last case the missing length line adds a
    // second box, raised by the conversion and not by the socket.
    const QList<Case> cases = {
        // The continuation line is still waited for after the lost block, and after a lost
        // first length line, which counts as 0.
        {"lost mid-block", Line("900") + first.mid(5, 20), 2, {lost}},
        {"silent after the request", {}, 2, {lost}},
        // A lost later length line is an empty line, which is no whole number.
        {"lost after an acknowledged block",
         first + Line("CC"),
         1,
         {lost, QStringLiteral("Error al recibir los datos")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamRun run;
        // The peer stays connected for 1000 ms, longer than the 750 ms upper limit of the slowest
        // case, so the client sees silence and error 10060 and not a closed connection.
        run.f.peer.send(c.stream).pause(1000).close();
        run.receive(250);
        EXPECT_GE(run.elapsedMs, 250 * c.waits);
        // The upper limit catches an extra wait: two waits must take at least 500 ms and less than
        // 750.
        EXPECT_LT(run.elapsedMs, 250 * (c.waits + 1));
        EXPECT_FALSE(run.table.isOpen());
        EXPECT_TRUE(run.table.rows.isEmpty());
        EXPECT_FALSE(run.f.link.isOpen());
        QStringList captions;
        for (const auto& box : run.f.ui.boxes)
            captions.append(box.caption);
        EXPECT_EQ(captions, c.captions);
        ASSERT_FALSE(run.f.ui.boxes.isEmpty());
        EXPECT_TRUE(run.f.ui.boxes[0].text.startsWith(QStringLiteral("Desconectado: [10060]: ")));
    }
}
