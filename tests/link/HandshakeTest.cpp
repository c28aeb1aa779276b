/*
 * Checks how a client conversation is opened: the texts and token the handshake is built from, the
 * wording of socket errors, and what the user sees when the server admits, refuses or drops the
 * client. HandshakeRun queues a peer's answer, opens a conversation against it over loopback, and
 * the bytes the peer recorded are then taken apart by ParseHandshake. The script has to be queued
 * before open(), which starts the peer's thread. The recording is complete once finish() has
 * joined that thread, so the client side must be closed first or finish() waits on it.
 */
#include "LinkTestSupport.h"
#include "link/HandshakeTexts.h"
#include "link/TableStream.h"
#include "link/WinsockErrorText.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

constexpr unsigned Modal = MessageFlags::SystemModal;

// The command and parameter lines a handshake sent, as the server reads them.
struct SentHandshake {
    QString word;
    QStringList lines;
};
// Splits at the first two line ends: the word, the block length in decimal, then the block itself.
// With "HOLA-TRV" and "120", first is 8, the digits start at 10, second is 13 and the block starts
// at 15. The block is taken to the end of the input, so a caller must cut off whatever was sent
// after the handshake.
SentHandshake ParseHandshake(const QByteArray& bytes) {
    SentHandshake sent;
    const qsizetype first = bytes.indexOf("\r\n");
    const qsizetype second = bytes.indexOf("\r\n", first + 2);
    sent.word = FromAnsi(bytes.left(first));
    const qint32 length = StrictInteger(FromAnsi(bytes.mid(first + 2, second - first - 2)));
    const QByteArray block = bytes.mid(second + 2);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The length counts the bytes of the encoded text, not of the text inside it.
    EXPECT_EQ(block.size(), length);
    // Undoes the sender's steps in reverse: the text was packed first and encoded second, so it is
    // decoded before it is unpacked.
    sent.lines = SplitLines(DecompressText(DecodeText(FromAnsi(block))));
    return sent;
}

// Aggregate initialised, so the values depend on the order of the fields. IdentityLines writes
// them in this same order, which the expected lines further down spell out.
const ClientIdentity TestIdentity = {
    QStringLiteral("1.2.3.4"), QStringLiteral("cajera"), QStringLiteral("CAJA1"),
    QStringLiteral("10.0.0.7"), QStringLiteral("Debian (Version 6.1, Build 0, 64-bit Edition)")};

// A handshake against the scripted peer with a settings tree holding one value.
struct HandshakeRun : LinkFixture {
    // The path of the last setting asked for; it stays empty if the handshake never calls the
    // reader.
    QStringList settingAsked;
    // What the reader hands back. Left unset, it stands for a setting that does not exist.
    QString settingValue;

    // The reader captures this, so the object must stay where it was built. The deleted copy
    // operations of the peer it contains guarantee that.
    HandshakeRun() {
        link.setIdentity(TestIdentity);
        link.setSettingReader([this](const QString& top, const QString& sub, const QString& name) {
            settingAsked = {top, sub, name};
            return settingValue;
        });
    }
    // Starts the peer before connecting. Its socket already listens from construction on, so the
    // connection succeeds even if the thread has not reached its accept yet. The time-out is set
    // first because the handshake's own reads use it.
    bool open(ServerConversation::OpenStyle style, int timeoutMs = 3000) {
        peer.start();
        link.readTimeoutMs = timeoutMs;
        return link.OpenConversation(QStringLiteral("127.0.0.1"), peer.portText(), style);
    }
};

QStringList BoxTexts(const ScriptedUserInterface& ui) {
    QStringList texts;
    for (const auto& box : ui.boxes)
        texts.append(box.text);
    return texts;
}

} // namespace

// Pins the literal values. Other tests take these texts from the same functions on both sides, for
// example the answer the peer sends and the one the client expects, so a changed value would go
// unnoticed there.
TEST(HandshakeTexts, HiddenTextsRevealToTheirValues) {
    EXPECT_EQ(HandshakeCommandWord(), QStringLiteral("HOLA-TRV"));
    EXPECT_EQ(HandshakeSettingTop(), QStringLiteral("Trelvo"));
    EXPECT_EQ(HandshakeSettingSub(), QStringLiteral("Seguridad"));
    EXPECT_EQ(HandshakeSettingName(), QStringLiteral("Llave_Sucursal"));
    EXPECT_EQ(HandshakeTimeStampFormat(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    EXPECT_EQ(HandshakeTokenPrefix(), QStringLiteral("TRVZ|"));
    EXPECT_EQ(HandshakeExpectedAnswer(), QStringLiteral("BIENVENIDO"));
}

TEST(HandshakeTexts, StripBlanksRemovesOnlySpaces) {
    EXPECT_EQ(StripBlanks(QStringLiteral(" a b ")), QStringLiteral("ab"));
    EXPECT_EQ(StripBlanks(QStringLiteral("ab")), QStringLiteral("ab"));
    // Loses one character, the blank before "c"; the tab and the line end stay.
    EXPECT_EQ(StripBlanks(QStringLiteral("a\tb\r\n c")), QStringLiteral("a\tb\r\nc"));
    EXPECT_EQ(StripBlanks(QStringLiteral("   ")), QString());
}

TEST(HandshakeTexts, TokenCarriesTheSecretOnlyWithThePrefix) {
    // Covers a plain secret, an empty one, one with letters outside ASCII, and a long run of one
    // character that would show through a weak scramble as a repeat of itself.
    const QStringList secrets = {QStringLiteral("clave-123"), QString(),
                                 QStringLiteral("contraseña con ñ y €"), QString(60, u'x')};
    for (const QString& secret : secrets) {
        SCOPED_TRACE(secret.toStdString());
        const QString value = HandshakeSettingValue(secret);
        const QString token = BuildHandshakeToken(value);
        // Only scrambled forms travel or are stored.
        if (!secret.isEmpty()) {
            // The empty secret is left out because every string contains the empty string, which
            // would make both checks fail.
            EXPECT_FALSE(value.contains(secret));
            EXPECT_FALSE(token.contains(secret));
        }
        // The result is optional, and the two empty outcomes differ: an empty text means a valid
        // token with nothing after its prefix, nullopt means the text is no token.
        EXPECT_EQ(HandshakeTokenSecret(token), secret);
    }
    // A missing setting still gives a token: the prefix alone.
    EXPECT_EQ(HandshakeTokenSecret(BuildHandshakeToken(QString())), QString());
    // The prefix is checked.
    EXPECT_EQ(HandshakeTokenSecret(ScrambleText(EncodeText(QStringLiteral("XX|secret")))),
              std::nullopt);
    EXPECT_EQ(HandshakeTokenSecret(QStringLiteral("garbage")), std::nullopt);
    EXPECT_EQ(HandshakeTokenSecret(QString()), std::nullopt);
}

TEST(WinsockErrorText, KnownUnknownAndZero) {
    struct Case {
        int code;
        QString text;
    };
    // Zero gives an empty text, and a code without a text of its own falls back to the number in
    // brackets, also for negative codes: -1 becomes "Winsock error (-1)".
    const QList<Case> cases = {
        {0, QString()},
        {10054, QStringLiteral("Se perdió la conexión con Trelvo")},
        {10060, QStringLiteral("La conexión tardó demasiado tiempo, verifique que esté abierto "
                               "el puerto en el firewall y en el servidor.")},
        {10061, QStringLiteral("No fue posible conectarse a Trelvo, verifique que el servidor "
                               "esté activo, su conexión a internet y que los datos de conexión "
                               "sean correctos")},
        {10004, QStringLiteral("Interrupted system call")},
        {10101, QStringLiteral("Disconnect")},
        {11001, QStringLiteral("No se encontró la dirección especificada, verifique el nombre")},
        {11004, QStringLiteral("La dirección del servidor no parece ser correcta, verifique la "
                               "configuración")},
        {12345, QStringLiteral("Winsock error (12345)")},
        {-1, QStringLiteral("Winsock error (-1)")},
        {10000, QStringLiteral("Winsock error (10000)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinsockErrorText(c.code), c.text) << c.code;
}

// A box needs three things at once: an open conversation, a reason that is an error or a close,
// and a last error other than 0. Each of the three silent cases lacks exactly one of them.
TEST(SocketStatus, ReportsOnlyFailuresOfAnOpenConversation) {
    struct Case {
        const char* name;
        bool open;
        int reason;
        bool failed; // LastError set by a failed read (10057) or 0 after a close
        bool shown;
    };
    const QList<Case> cases = {
        {"error without a conversation", false, HR_Error, true, false},
        {"close with code 0", true, HR_SocketClose, false, false},
        {"other reason", true, 7, true, false},
        {"error in a conversation", true, HR_Error, true, true},
        {"close after a failure", true, HR_SocketClose, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUserInterface ui;
        ServerConversation link(ui);
        if (c.failed)
            link.ReadLine(); // no connection: fails with 10057, while nothing is open
        else
            link.socket().CloseSocket();
        // Shows that the set-up itself raised no box, so that a box counted later must come from
        // SocketStatus. The failed read stays silent because it happens before the conversation is
        // opened.
        ASSERT_TRUE(ui.boxes.isEmpty());
        if (c.open)
            link.openWithoutHandshake();
        // The text passed in does not reach the box. The message is built from the socket's last
        // error, which therefore has to survive openWithoutHandshake.
        link.SocketStatus(c.reason, QStringLiteral("ignored"));
        if (!c.shown) {
            EXPECT_TRUE(ui.boxes.isEmpty());
            // A silent event must not change the state either: the first case stays closed and the
            // other two stay open.
            EXPECT_EQ(link.isOpen(), c.open);
            continue;
        }
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_EQ(ui.boxes[0].text, QStringLiteral("Desconectado: [10057]: No está conectado"));
        EXPECT_EQ(ui.boxes[0].caption, QStringLiteral("Error de conexión"));
        EXPECT_EQ(ui.boxes[0].flags, MessageFlags::IconWarning | Modal);
        // Reporting the loss also ends the conversation. The next event then finds nothing open,
        // as in the first case, and the count stays at 1.
        EXPECT_FALSE(link.isOpen());
        // A second event right after shows nothing.
        link.SocketStatus(c.reason, QString());
        EXPECT_EQ(ui.boxes.size(), 1);
    }
}

// The label is padded on the left to 11 characters and " [" brings the prefix to 13, so the values
// start in one column. "Trelvo" has 6 characters and gets 5 blanks, "IP local" has 8 and gets 3.
// An empty value still gives its line, with empty brackets.
TEST(Handshake, IdentityLinesAreRightAlignedToThirteen) {
    struct Case {
        ClientIdentity identity;
        QStringList lines;
    };
    const QList<Case> cases = {
        {TestIdentity,
         {QStringLiteral("     Trelvo [1.2.3.4]"), QStringLiteral("Usr Windows [cajera]"),
          QStringLiteral("     Equipo [CAJA1]"), QStringLiteral("   IP local [10.0.0.7]"),
          QStringLiteral("     WinVer [Debian (Version 6.1, Build 0, 64-bit Edition)]")}},
        {{QString(), QStringLiteral("Unknown"), QString(), QStringLiteral(" "), QString()},
         {QStringLiteral("     Trelvo []"), QStringLiteral("Usr Windows [Unknown]"),
          QStringLiteral("     Equipo []"), QStringLiteral("   IP local [ ]"),
          QStringLiteral("     WinVer []")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentityLines(c.identity), c.lines);
}

TEST(Handshake, AdmittedClientSendsSevenLinesAndKeepsTheConversation) {
    HandshakeRun run;
    run.settingValue = HandshakeSettingValue(QStringLiteral("secreto-7"));
    // The first line decides on admission and the rest is kept for the caller. The line end after
    // "sucursal 3" adds no empty entry to replyLines().
    run.peer.send(Reply(HandshakeExpectedAnswer() + QStringLiteral("\r\nsucursal 3\r\n")));
    // The stamp is sent in whole seconds. One written at 12:00:05.900 reads back as 12:00:05.000,
    // which would come out earlier than a start taken at 12:00:05.800 without this second of
    // slack.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(run.open(ServerConversation::OpenStyle::Search));
    EXPECT_TRUE(run.link.isOpen());
    EXPECT_EQ(run.settingAsked,
              (QStringList{HandshakeSettingTop(), HandshakeSettingSub(), HandshakeSettingName()}));
    EXPECT_EQ(run.link.replyLines(), (QStringList{HandshakeExpectedAnswer(), "sucursal 3"}));
    EXPECT_TRUE(run.ui.boxes.isEmpty());

    // Must come before finish(): it sends the closing "FIN" line and lets the peer's recording
    // end.
    run.link.EndConversation();
    const QByteArray bytes = run.peer.finish();
    ASSERT_TRUE(bytes.endsWith("FIN\r\n"));
    // "FIN" and its line end are 5 bytes. Left in place they would count as part of the block and
    // break the length check.
    const SentHandshake sent = ParseHandshake(bytes.chopped(5));
    EXPECT_EQ(sent.word, HandshakeCommandWord());
    // Fatal, because the lines are indexed below. The seven are the time stamp, the token and the
    // five identity lines.
    ASSERT_EQ(sent.lines.size(), 7);
    const QDateTime stamp = QLocale().toDateTime(sent.lines[0], HandshakeTimeStampFormat());
    ASSERT_TRUE(stamp.isValid()) << sent.lines[0].toStdString();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, QDateTime::currentDateTime());
    EXPECT_EQ(HandshakeTokenSecret(sent.lines[1]), QStringLiteral("secreto-7"));
    EXPECT_EQ(sent.lines.mid(2), IdentityLines(TestIdentity));
}

// The answer has to match exactly: a trailing blank or lower case turns it into a refusal, and the
// reply is then shown to the user. A reply that does not begin with the "MSG" line has no text to
// show, so the box reads "Error".
TEST(Handshake, RefusalsShowTheReplyAndCloseTheSocket) {
    struct Case {
        const char* name;
        QByteArray reply;
        QString shown;
    };
    const QList<Case> cases = {
        {"refusal text", Reply(QStringLiteral("Acceso denegado\r\n")),
         QStringLiteral("Acceso denegado")},
        {"expected word with a blank", Reply(HandshakeExpectedAnswer() + u' '),
         HandshakeExpectedAnswer() + u' '},
        {"expected word in lower case", Reply(HandshakeExpectedAnswer().toLower()),
         HandshakeExpectedAnswer().toLower()},
        {"not the reply shape", Line("OK"), QStringLiteral("Error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandshakeRun run;
        run.peer.send(c.reply);
        EXPECT_FALSE(run.open(ServerConversation::OpenStyle::Search));
        EXPECT_FALSE(run.link.isOpen());
        // A socket left open would also hold up finish() below, since the peer keeps recording
        // until the client closes or 10000 ms pass without data.
        EXPECT_FALSE(run.link.socket().isOpen());
        ASSERT_EQ(run.ui.boxes.size(), 1);
        EXPECT_EQ(run.ui.boxes[0].text, c.shown);
        EXPECT_EQ(run.ui.boxes[0].caption, QStringLiteral("Aviso del sistema"));
        EXPECT_EQ(run.ui.boxes[0].flags, MessageFlags::IconInformation | Modal);
        run.peer.finish();
    }
}

TEST(Handshake, PeerClosingInsteadOfAnsweringDependsOnTheOpener) {
    const QString lost = QStringLiteral("Desconectado: [10054]: ") + WinsockErrorText(10054);
    struct Case {
        ServerConversation::OpenStyle style;
        QStringList boxes;
    };
    // The order of the boxes matters: the lost connection is reported first, while the reply is
    // being read, and the missing reply after it.
    const QList<Case> cases = {
        // The search watches the socket during the handshake, the replication run does not.
        {ServerConversation::OpenStyle::Search, {lost, QStringLiteral("Error")}},
        {ServerConversation::OpenStyle::Replication, {QStringLiteral("Error")}},
    };
    for (const Case& c : cases) {
        HandshakeRun run;
        run.peer.close();
        EXPECT_FALSE(run.open(c.style));
        EXPECT_EQ(BoxTexts(run.ui), c.boxes);
        EXPECT_FALSE(run.link.isOpen());
        EXPECT_FALSE(run.link.socket().isOpen());
        run.peer.finish();
    }
}

TEST(Handshake, ReplicationStyleIsOpenOnlyOnceAdmitted) {
    HandshakeRun run;
    // Starts as true so that the test also fails if the reader is never called.
    bool openWhenSent = true;
    // Replaces the reader that HandshakeRun installed. It runs while the handshake is being put
    // together, before the server has answered, which makes it a probe for the state at that
    // moment.
    run.link.setSettingReader([&](const QString&, const QString&, const QString&) {
        openWhenSent = run.link.isOpen();
        return QString();
    });
    run.peer.send(Reply(HandshakeExpectedAnswer()));
    EXPECT_TRUE(run.open(ServerConversation::OpenStyle::Replication));
    EXPECT_FALSE(openWhenSent);
    EXPECT_TRUE(run.link.isOpen());
    run.link.EndConversation();
    const SentHandshake sent = ParseHandshake(run.peer.finish().chopped(5));
    // No setting: the token carries the prefix alone.
    EXPECT_EQ(HandshakeTokenSecret(sent.lines.value(1)), QString());
}

TEST(Handshake, RefusedConnectionIsShownOnlyByTheSearch) {
    // Lives outside the loop so the port stays bound, and refused, for both attempts.
    const ClosedPort closed;

    struct Case {
        ServerConversation::OpenStyle style;
        int boxes;
    };
    for (const Case& c : {Case{ServerConversation::OpenStyle::Search, 1},
                          Case{ServerConversation::OpenStyle::Replication, 0}}) {
        ScriptedUserInterface ui;
        ServerConversation link(ui);
        EXPECT_FALSE(link.OpenConversation(QStringLiteral("127.0.0.1"), closed.port, c.style));
        EXPECT_FALSE(link.isOpen());
        // The code stays readable in both styles, so a caller that gets no box can still learn the
        // reason.
        EXPECT_EQ(link.socket().LastError(), 10061);
        ASSERT_EQ(ui.boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(ui.boxes[0].text, WinsockErrorText(10061));
            EXPECT_EQ(ui.boxes[0].caption, QStringLiteral("Error de conexión"));
            EXPECT_EQ(ui.boxes[0].flags, MessageFlags::IconError | Modal);
        }
    }
}

TEST(Handshake, NewConversationAfterARefusalStartsFromAClosedSocket) {
    ScriptedUserInterface ui;
    ServerConversation link(ui);
    link.readTimeoutMs = 3000;
    // A peer accepts a single client, so the second attempt needs a peer of its own while the link
    // is the same object.
    ScriptedPeer refusing;
    refusing.send(Reply(QStringLiteral("No")));
    refusing.start();
    EXPECT_FALSE(link.OpenConversation(QStringLiteral("127.0.0.1"), refusing.portText(),
                                       ServerConversation::OpenStyle::Search));
    ScriptedPeer admitting;
    admitting.send(Reply(HandshakeExpectedAnswer()));
    admitting.start();
    EXPECT_TRUE(link.OpenConversation(QStringLiteral("127.0.0.1"), admitting.portText(),
                                      ServerConversation::OpenStyle::Search));
    EXPECT_TRUE(link.isOpen());
    link.EndConversation();
    // The one box belongs to the refusal; the admitted attempt adds none.
    EXPECT_EQ(ui.boxes.size(), 1);
    refusing.finish();
    admitting.finish();
}
