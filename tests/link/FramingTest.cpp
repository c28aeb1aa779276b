/*
 * Runs the link against a scripted peer and checks how commands, replies and counted blocks are
 * framed. A test queues what the peer sends, connects, drives the link, and then compares the
 * returned values, the recorded message boxes and the bytes the peer received. Many tests queue an
 * extra line "next" and read it last: getting it intact shows that the call before consumed
 * exactly its own bytes. The socket and the conversation flag are checked separately, because one
 * can be closed while the other is still set.
 */
#include "LinkTestSupport.h"
#include "link/TableStream.h"
#include "link/WinsockErrorText.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr unsigned Modal = MessageFlags::SystemModal;

// Splits what a command sent into its word line, length line and block.
struct SentCommand {
    QByteArray word, length, block;
};
// Needs both line ends to be present. For "ZELMA\r\n3\r\nabc" they lie at 5 and 8, so the length
// line is one character from index 7 and the block starts at index 10. The block runs to the end
// of the bytes, so surplus output shows up in it.
SentCommand SplitCommand(const QByteArray& bytes) {
    SentCommand sent;
    const qsizetype first = bytes.indexOf("\r\n");
    sent.word = bytes.left(first);
    const qsizetype second = bytes.indexOf("\r\n", first + 2);
    sent.length = bytes.mid(first + 2, second - first - 2);
    sent.block = bytes.mid(second + 2);
    return sent;
}

} // namespace

// Without a list argument there is neither a length line nor a block, unlike a call with an empty
// list.
TEST(Framing, CommandWithoutListIsOneLine) {
    LinkFixture f;
    f.connect();
    f.link.SendCommand(QStringLiteral("FIN"));
    EXPECT_EQ(f.finish(), QByteArray("FIN\r\n"));
}

TEST(Framing, ParameterListTravelsPackedThenEncodedAfterItsLength) {
    struct Case {
        const char* name;
        QStringList list;
        QString text; // what the server must get back after decoding and unpacking
    };
    // Each list entry becomes a line closed by CR LF, the last one included. An empty entry stays
    // as an empty line, while an empty list gives no text at all.
    const QList<Case> cases = {
        {"one line", {QStringLiteral("abc")}, QStringLiteral("abc\r\n")},
        {"empty list", {}, QString()},
        {"ANSI text and an empty line",
         {QStringLiteral("año €"), QString(), QStringLiteral("x")},
         QStringLiteral("año €\r\n\r\nx\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        f.connect();
        f.link.SendCommand(QStringLiteral("ZELMA"), c.list);
        const SentCommand sent = SplitCommand(f.finish());
        // No line end follows the block: the length has to match all the bytes that remain.
        EXPECT_EQ(sent.word, QByteArray("ZELMA"));
        // The length counts the block's bytes; an empty list still sends a block.
        EXPECT_EQ(sent.length, QByteArray::number(sent.block.size()));
        EXPECT_FALSE(sent.block.isEmpty());
        EXPECT_FALSE(sent.block.contains('\r'));
        EXPECT_FALSE(sent.block.contains('\n'));
        EXPECT_EQ(DecompressText(DecodeText(FromAnsi(sent.block))), c.text);
        EXPECT_EQ(FromAnsi(sent.block),
                  EncodeText(CompressText(c.text, CompressionLevel::Maximum)));
    }
}

TEST(Framing, ReplyIsAcceptedOnlyAfterExactlyMsg) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString result;
        QStringList prm;
    };
    // These lines come from the first, accepted reply. A case that expects them again is one where
    // the second reply was refused.
    const QStringList before = {QStringLiteral("kept")};
    // CR LF counts as one break, so "c\r\n\r\nd" holds one empty line. The empty reply does begin
    // with MSG: it is read to its end and clears the stored lines, yet the result is "Error".
    const QList<Case> cases = {
        {"two lines",
         Reply(QStringLiteral("ok\r\nsegunda línea\r\n")),
         QStringLiteral("ok"),
         {QStringLiteral("ok"), QStringLiteral("segunda línea")}},
        {"lines split at CR, LF and CR LF",
         Reply(QStringLiteral("a\rb\nc\r\n\r\nd")),
         QStringLiteral("a"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(),
          QStringLiteral("d")}},
        // A reply without any line is no answer either.
        {"empty reply", Reply(QString()), QStringLiteral("Error"), {}},
        {"lower case", Line("msg") + Counted("zz"), QStringLiteral("Error"), before},
        {"trailing blank", Line("MSG ") + Counted("zz"), QStringLiteral("Error"), before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        // An accepted reply first, so that a refused one is seen to leave its lines.
        f.peer.send(Reply(before.first())).send(c.bytes).sendLine("next");
        f.connect();
        ASSERT_EQ(f.link.ReadReply(), before.first());
        EXPECT_EQ(f.link.ReadReply(), c.result);
        EXPECT_EQ(f.link.replyLines(), c.prm);
        // A refused reply reads nothing after the first line.
        if (c.prm == before)
            EXPECT_EQ(f.link.ReadLine(), QStringLiteral("2"));
        else
            EXPECT_EQ(f.link.ReadLine(), QStringLiteral("next"));
        EXPECT_TRUE(f.ui.boxes.isEmpty());
        f.finish();
    }
}

TEST(Framing, BlockOfLengthZeroReadsNothing) {
    LinkFixture f;
    f.peer.sendLine("0").sendLine("next");
    f.connect();
    EXPECT_EQ(f.link.ReadBlock(), QString());
    EXPECT_EQ(f.link.ReadLine(), QStringLiteral("next"));
    EXPECT_TRUE(f.ui.boxes.isEmpty());
    f.finish();
}

TEST(Framing, BlockLengthLineIsReadLeniently) {
    const QByteArray wire =
        ToAnsi(EncodeText(CompressText(QStringLiteral("hola"), CompressionLevel::Maximum)));
    LinkFixture f;
    // A number followed by letters counts as the number.
    f.peer.sendLine(QByteArray::number(wire.size()) + "abc").send(wire).sendLine("next");
    f.connect();
    EXPECT_EQ(f.link.ReadBlock(), QStringLiteral("hola"));
    EXPECT_EQ(f.link.ReadLine(), QStringLiteral("next"));
    f.finish();
}

TEST(Framing, CarriageReturnInsideABlockDropsTheConnection) {
    LinkFixture f;
    f.peer.send(Counted("ab\rcd"));
    f.connect();
    // The block is returned as it arrived, though the socket is closed.
    EXPECT_EQ(f.link.ReadBlock(), QStringLiteral("ab\rcd"));
    EXPECT_FALSE(f.link.socket().isOpen());
    // Closing is no socket failure: nothing is shown and the conversation flag stays.
    EXPECT_TRUE(f.ui.boxes.isEmpty());
    EXPECT_TRUE(f.link.isOpen());
    f.peer.finish();
}

TEST(Framing, BlockThatDoesNotUnpackIsReportedWithStageAndLengths) {
    const QString decoded = QStringLiteral("esto no es zlib");
    QString zlibMessage;
    // Takes the message from the codec itself, so the expected box text follows whatever zlib
    // reports for this input.
    try {
        DecompressText(decoded);
    } catch (const ZelmaError& e) {
        zlibMessage = e.message();
    }
    ASSERT_FALSE(zlibMessage.isEmpty());
    const QByteArray wire = ToAnsi(EncodeText(decoded));
    LinkFixture f;
    f.peer.send(Counted(wire)).sendLine("next");
    f.connect();
    // The decoded but still packed text is returned when unpacking fails.
    EXPECT_EQ(f.link.ReadBlock(), decoded);
    ASSERT_EQ(f.ui.boxes.size(), 1);
    // arg fills both places with the same size: 15 bytes encode to 20 characters and the marker,
    // so X and C are both 21. The zlib message is appended afterwards and takes no part in the
    // substitution.
    EXPECT_EQ(f.ui.boxes[0].text,
              QStringLiteral("PrmE Lv=4 X=%1 C=%1: ").arg(wire.size()) + zlibMessage);
    EXPECT_EQ(f.ui.boxes[0].caption, QStringLiteral("Aviso del sistema"));
    EXPECT_EQ(f.ui.boxes[0].flags, MessageFlags::IconInformation | Modal);
    // The damaged block was consumed whole, so the conversation can go on with the next line.
    EXPECT_EQ(f.link.ReadLine(), QStringLiteral("next"));
    f.finish();
}

TEST(Framing, TimeOutIsReportedOnceAndEndsTheConversation) {
    LinkFixture f;
    f.peer.pause(1500);
    // The peer stays silent for 1500, well beyond the limit of 200 given here, so the first read
    // runs out of time.
    f.connect(true, 200);
    EXPECT_EQ(f.link.ReadReply(), QStringLiteral("Error"));
    ASSERT_EQ(f.ui.boxes.size(), 1);
    EXPECT_EQ(f.ui.boxes[0].text,
              QStringLiteral("Desconectado: [10060]: ") + WinsockErrorText(10060));
    EXPECT_EQ(f.ui.boxes[0].caption, QStringLiteral("Error de conexión"));
    EXPECT_EQ(f.ui.boxes[0].flags, MessageFlags::IconWarning | Modal);
    EXPECT_FALSE(f.link.isOpen());
    // Later failures of the lost conversation stay silent; ending it sends FIN and closes.
    EXPECT_EQ(f.link.ReadLine(), QString());
    f.link.EndConversation();
    // Still the one box from the first failure: the read and the ending after it added none.
    EXPECT_EQ(f.ui.boxes.size(), 1);
    EXPECT_FALSE(f.link.socket().isOpen());
    EXPECT_EQ(f.peer.finish(), QByteArray("FIN\r\n"));
}

TEST(Framing, PeerClosingMidBlockIsReportedAsLostConnection) {
    LinkFixture f;
    // The length line promises 50 bytes but only 15 arrive before the close. The partial block is
    // discarded and an empty text returned.
    f.peer.sendLine("50").send("only part of it").close();
    f.connect();
    EXPECT_EQ(f.link.ReadBlock(), QString());
    ASSERT_EQ(f.ui.boxes.size(), 1);
    EXPECT_EQ(f.ui.boxes[0].text,
              QStringLiteral("Desconectado: [10054]: Se perdió la conexión con Trelvo"));
    EXPECT_FALSE(f.link.isOpen());
    f.finish();
}

// An orderly end closes the socket and clears the flag without a message, even with a line from
// the peer still unread.
TEST(Framing, EndConversationSendsFinClosesAndReadsNothing) {
    LinkFixture f;
    f.peer.sendLine("unread");
    f.connect();
    f.link.EndConversation();
    EXPECT_FALSE(f.link.isOpen());
    EXPECT_FALSE(f.link.socket().isOpen());
    EXPECT_TRUE(f.ui.boxes.isEmpty());
    EXPECT_EQ(f.peer.finish(), QByteArray("FIN\r\n"));
}

TEST(TextShapes, LengthLines) {
    struct Case {
        QString line;
        qint32 lenient;
        std::optional<qint32> strict;
    };
    // The lenient reading skips leading blanks, stops at the first character that is no digit, and
    // gives 0 when there is no number or it exceeds 32 bits. The strict one accepts only a line
    // that is a number throughout; an empty optional means it must throw.
    const QList<Case> cases = {
        {QStringLiteral("123"), 123, 123},
        {QStringLiteral("0"), 0, 0},
        {QString(), 0, std::nullopt},
        {QStringLiteral("12a"), 12, std::nullopt},
        {QStringLiteral("  42"), 42, std::nullopt},
        {QStringLiteral("-5"), -5, -5},
        {QStringLiteral("abc"), 0, std::nullopt},
        {QStringLiteral("2147483647"), 2147483647, 2147483647},
        {QStringLiteral("99999999999"), 0, std::nullopt},
        {QStringLiteral("7 "), 7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(LeadingInteger(c.line), c.lenient);
        if (c.strict) {
            EXPECT_EQ(StrictInteger(c.line), *c.strict);
        } else {
            EXPECT_THROW(StrictInteger(c.line), ZelmaError);
        }
    }
}
