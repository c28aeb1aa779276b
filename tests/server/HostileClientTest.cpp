/*
 * Sends broken, incomplete or late input to a running server and checks that the offending
 * connection is closed, that the reason is logged and that other clients are still served. The
 * fixture starts the server with a one-second idle time and a block size of 1 and admits a good
 * client before each test. The tests then open further connections through connect(), misbehave on
 * the raw socket, and wait for the close and the log line. Most finish with
 * expectOthersStillServed(), which ends the good client's conversation and so has to come last.
 */
#include "PeerTestSupport.h"

#include "link/Codecs.h"
#include "platform/AnsiCodePage.h"

#include <QRegularExpression>

namespace {

const QDate kFrom(2024, 3, 1);
const QDate kTo(2024, 3, 31);

// Builds a parameter block as it travels: the lines, each closed by CR LF, are compressed, encoded
// as text and turned into ANSI bytes, after a line with the length. That length counts the encoded
// bytes, not the original text, so it can be taken only after the last conversion.
QByteArray BlockOf(const QStringList& lines) {
    const QByteArray wire = ToAnsi(EncodeText(CompressText(
        lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), CompressionLevel::Maximum)));
    return QByteArray::number(wire.size()) + "\r\n" + wire;
}

} // namespace

class HostileClientTest : public PeerTest {
protected:
    // A well-behaved client admitted before the hostile one, to show that it is still served
    // afterwards.
    void SetUp() override {
        PeerTest::SetUp();
        // The settings must be in place before startServer(). The short idle time keeps the
        // time-out tests quick, and the block size of 1 makes a reply of several documents arrive
        // in several blocks.
        config.idleTimeoutMs = 1000;
        config.blockSize = 1;
        startServer();
        good = std::make_unique<ToolClient>(branch7.secret);
        ASSERT_TRUE(good->open(server->port()));
    }
    // Needs a good client that is still connected. A test that lasts longer than the idle time
    // must replace it first.
    void expectOthersStillServed() {
        const auto table = good->fetch(branch7.id, kFrom, kTo);
        EXPECT_EQ(ReceivedDocuments(*table), ExpectedDocuments(branch7.documents, kFrom, kTo));
        good->conversation.EndConversation();
        // A new client is admitted as well.
        ToolClient later(branch12.secret);
        EXPECT_TRUE(later.open(server->port()));
        later.conversation.EndConversation();
        expectNoSecretInLog();
    }
    // A connection of our own, admitted as branch 12 when asked to.
    std::unique_ptr<ToolClient> connect(bool admitted) {
        auto client = std::make_unique<ToolClient>(branch12.secret, 5000);
        if (admitted) {
            EXPECT_TRUE(client->open(server->port()));
        } else {
            client->conversation.socket().Connect(QStringLiteral("127.0.0.1"),
                                                  QString::number(server->port()));
            EXPECT_EQ(client->conversation.socket().LastError(), 0);
        }
        return client;
    }

    std::unique_ptr<ToolClient> good;
};

TEST_F(HostileClientTest, MalformedInputDropsOnlyThatClient) {
    struct Case {
        const char* name;
        bool admitted;
        QByteArray bytes;
        const char* logged;
    };
    const QByteArray handshake = ToAnsi(HandshakeCommandWord()) + "\r\n";
    // Each case breaks one rule and keeps the rest valid, so that the logged reason is the
    // intended one. The block that does not unpack really has the 10 bytes it announces; with
    // fewer the server would go on waiting. The INV-ID block is well formed and fails for its two
    // lines alone. The 6000 bytes have no line end, so the server must give up on length. Control
    // bytes are expected in the log as escapes such as \x16.
    const Case cases[] = {
        {"garbage instead of the handshake", false, "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
         "expected the handshake, got \"GET / HTTP/1.1\""},
        {"oversized length line", false, handshake + "99999999\r\n",
         "announced block of 99999999 bytes"},
        {"length line that is not a number", false, handshake + "12abc\r\n",
         "malformed length line \"12abc\""},
        {"zero length", false, handshake + "0\r\n", "announced block of 0 bytes"},
        {"a line without end", false, QByteArray(6000, 'A'), "line too long"},
        {"block that does not unpack", false, handshake + "10\r\n0123456789", "does not unpack"},
        {"garbage instead of a command", true, "\x16\x03\x01\x02\x7f\r\n",
         "unknown command \"\\x16\\x03\\x01\\x02\\x7f\""},
        {"lower-case command", true, "zelma\r\n", "unknown command \"zelma\""},
        {"handshake twice", true, handshake, "unknown command"},
        {"INV-ID with two lines", true, "INV-ID\r\n" + BlockOf({"1", "2"}), "INV-ID with 2 lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect(c.admitted);
        client->conversation.socket().SendString(c.bytes);
        EXPECT_TRUE(ServerClosed(client->conversation.socket()));
        const QString line = log.waitFor(QString::fromLatin1(c.logged));
        EXPECT_FALSE(line.isEmpty()) << log.lines().join(u'\n').toStdString();
        // Time, the client's address, then the reason.
        static const QRegularExpression shape(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d 127\.0\.0\.1:\d+ dropped: )"));
        EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
        // The admitted client is answered in between, well within its idle time.
        EXPECT_EQ(good->requestDocument(QString::number(branch7.documents.first().id)), u"ok");
    }
    expectOthersStillServed();
}

TEST_F(HostileClientTest, SilentClientsAreDroppedAfterTheIdleTime) {
    // One never says a word; one is admitted and then stops; one stops in a parameter block.
    auto mute = connect(false);
    auto quiet = connect(true);
    auto cut = connect(true);
    // Announces 500 bytes and sends 3, so the server is left waiting for the other 497.
    cut->conversation.socket().SendString("INV-ID\r\n500\r\nabc");
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(ServerClosed(mute->conversation.socket()));
    EXPECT_TRUE(ServerClosed(quiet->conversation.socket()));
    EXPECT_TRUE(ServerClosed(cut->conversation.socket()));
    // The three waits run side by side from about the same moment, so the limit leaves ample room
    // over the idle time of one second.
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_FALSE(
        log.waitFor(QStringLiteral("idle time-out while waiting for the handshake")).isEmpty());
    EXPECT_FALSE(
        log.waitFor(QStringLiteral("idle time-out while waiting for a command")).isEmpty());
    EXPECT_FALSE(
        log.waitFor(QStringLiteral("idle time-out while waiting for the parameter block of INV-ID"))
            .isEmpty());
    // The good client waited longer than the idle time, but each wait is counted on its own:
    // it was idle too, so it is gone as well. A fresh one is served.
    good = std::make_unique<ToolClient>(branch7.secret);
    ASSERT_TRUE(good->open(server->port()));
    expectOthersStillServed();
}

TEST_F(HostileClientTest, WrongOrMissingAcknowledgementDropsTheClient) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "no acknowledgement" : "wrong acknowledgement");
        auto client = connect(true);
        ServerConversation& conv = client->conversation;
        // The request is sent by hand instead of through fetch(), because the test has to hold
        // back or falsify the acknowledgement that follows the first block.
        conv.SendCommand(QStringLiteral("ZELMA"),
                         {branch12.id, EncodeText(QStringLiteral("12")), DayNumber(kFrom),
                          DayNumber(kTo), QStringLiteral("Quorel")});
        // A block arrives as a length line, the bytes themselves and a marker line. They share one
        // stream, so they must be read in this order and in full before the marker can be
        // recognised.
        const QByteArray length = conv.socket().RecvString(5000);
        ASSERT_EQ(conv.socket().RecvBufferStr(length.toInt(), 5000).size(), length.toInt());
        ASSERT_EQ(conv.socket().RecvString(5000), "CC"); // block size 1: more follows
        if (!silent)
            conv.socket().SendInteger(length.toInt() + 1);
        EXPECT_TRUE(ServerClosed(conv.socket()));
        const QString expected =
            silent ? QStringLiteral("idle time-out while waiting for the acknowledgement")
                   : QStringLiteral("acknowledged %1 bytes for a block of %2")
                         .arg(length.toInt() + 1)
                         .arg(length.toInt());
        EXPECT_FALSE(log.waitFor(expected).isEmpty()) << log.lines().join(u'\n').toStdString();
    }
    // The silent round alone uses up the idle time, and the good client has said nothing
    // meanwhile, so a fresh one takes its place.
    good = std::make_unique<ToolClient>(branch7.secret);
    ASSERT_TRUE(good->open(server->port()));
    expectOthersStillServed();
}

TEST_F(HostileClientTest, StopBreaksOffOpenConversations) {
    auto quiet = connect(true);
    // The good client from SetUp() and the quiet one.
    ASSERT_EQ(server->openConversations(), 2);
    QElapsedTimer timer;
    timer.start();
    server->stop();
    // The idle time is 1000 ms, so a stop that merely waited for the clients to time out would
    // normally miss this limit.
    EXPECT_LT(timer.elapsed(), 900); // sooner than the idle time-out
    EXPECT_EQ(server->openConversations(), 0);
    EXPECT_TRUE(ServerClosed(quiet->conversation.socket()));
    server.reset();
}
