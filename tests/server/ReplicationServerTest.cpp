/*
 * Runs a real server and real clients over loopback and checks the handshake, the ZELMA document
 * stream, INV-ID requests, FIN, simultaneous clients, pings and a failing start. A typical case
 * adjusts the configuration, starts the server, opens a ToolClient and compares what it receives
 * with what the fixture wrote. The server logs and closes on its own threads, so many checks poll
 * through waitFor or ServerClosed instead of looking once. The requests database is read directly,
 * after the server has been stopped.
 */
#include "PeerTestSupport.h"

#include "PeerDatabases.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "link/Codecs.h"
#include "link/TableStream.h"
#include "platform/AnsiCodePage.h"

#include <thread>

namespace {

// The range is that of the generated documents. The special document of 1 April misses it by one
// day.
const QDate kFrom(2024, 3, 1);
const QDate kTo(2024, 3, 31);

// The rows of the requests database, as "document:branch".
QStringList RecordedRequests(const QString& path) {
    Database database;
    // Opens the file itself, not through the peer, so callers stop the server first.
    OpenEmbedded(database, path);
    Transaction transaction(database);
    Query query(transaction);
    query.setAutoStartTransaction(true);
    query.setSql({QStringLiteral("select docto_in_id, sucursal, solicitado from solicitudes_inv "
                                 "order by docto_in_id")});
    query.execute();
    QStringList rows;
    for (; !query.eof(); query.next()) {
        // Column 2 is solicitado, which has to be filled in whatever the test; that is why it is
        // checked here and left out of the result.
        EXPECT_FALSE(query.isNull(2));
        rows << QStringLiteral("%1:%2").arg(query.asInt64(0)).arg(query.asText(1));
    }
    // Taken down in order: the query before its transaction, and the transaction before the
    // connection.
    query.close();
    transaction.commit();
    database.disconnect();
    return rows;
}

} // namespace

TEST_F(PeerTest, HandshakeAdmitsTheBranchWhoseSecretMatches) {
    startServer();
    ToolClient client(branch7.secret);
    ASSERT_TRUE(client.open(server->port()));
    EXPECT_TRUE(client.conversation.isOpen());
    EXPECT_EQ(client.conversation.replyLines().value(0), HandshakeExpectedAnswer());
    // The client reports a failure in a message box, so an empty list means that it saw none.
    EXPECT_TRUE(client.ui.boxes.isEmpty());
    client.conversation.EndConversation();
    // The line comes from a server thread and may appear after the client has finished, hence the
    // wait.
    EXPECT_FALSE(log.waitFor(QStringLiteral("branch 7 admitted")).isEmpty());
}

TEST_F(PeerTest, HandshakeRefusesAWrongSecretOrPrefix) {
    startServer();
    struct Case {
        const char* name;
        QString token; // empty: the tool's own token for the secret below
        QString secret;
        const char* logged;
    };
    // The first secret differs from that of branch 12 in its last letter alone, n for ñ. The third
    // case has the right secret behind a wrong prefix, and the fourth sends it unscrambled, so
    // knowing the secret is not enough.
    const Case cases[] = {
        {"wrong secret", {}, QStringLiteral("sucursal doce, clave n"), "belongs to no branch"},
        {"no secret", {}, QString(), "belongs to no branch"},
        {"wrong prefix",
         ScrambleText(EncodeText(QStringLiteral("X") + branch12.secret)),
         {},
         "without the expected prefix"},
        {"token not scrambled", branch12.secret, {}, "without the expected prefix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolClient client(c.secret);
        ServerConversation& conv = client.conversation;
        // Connects the bare socket, because open would run the handshake itself and leave no room
        // for a hand-made token.
        conv.socket().Connect(QStringLiteral("127.0.0.1"), QString::number(server->port()));
        ASSERT_EQ(conv.socket().LastError(), 0);
        if (c.token.isEmpty()) {
            // Takes the client's own path, where the refusal reaches the user as one message box.
            EXPECT_FALSE(conv.Handshake());
            ASSERT_EQ(client.ui.boxes.size(), 1);
            EXPECT_EQ(client.ui.boxes[0].text, u"Acceso denegado");
        } else {
            // Sends the command by hand with the token as its second line. Nothing of the client's
            // handshake runs, so the reply is read directly.
            conv.SendCommand(HandshakeCommandWord(),
                             {QStringLiteral("01/03/2024 10:00:00"), c.token, QStringLiteral("x")});
            EXPECT_EQ(conv.ReadReply(), u"Acceso denegado");
        }
        EXPECT_TRUE(ServerClosed(conv.socket()));
        EXPECT_FALSE(log.waitFor(QString::fromLatin1(c.logged)).isEmpty());
    }
    // The cases share their log texts in pairs, and waitFor may find the line of the earlier one.
    // The count shows that four refusals were logged.
    EXPECT_EQ(log.lines().filter(QStringLiteral("refused")).size(), 4);
    expectNoSecretInLog();
}

// Adds the block size as a parameter to the fixture, so the same stream is checked with
// differently cut blocks.
class PeerBlockTest : public PeerTest, public ::testing::WithParamInterface<int> {};

TEST_P(PeerBlockTest, ZelmaStreamsTheBranchDocumentsFieldByField) {
    // Has to come before startServer, which builds the server from this configuration.
    config.blockSize = GetParam();
    startServer();
    ToolClient client(branch12.secret);
    ASSERT_TRUE(client.open(server->port()));
    const auto table = client.fetch(branch12.id, kFrom, kTo);
    client.conversation.EndConversation();
    ASSERT_TRUE(table->isOpen());
    EXPECT_TRUE(client.ui.boxes.isEmpty()) << client.ui.boxes.value(0).text.toStdString();

    const auto expected = ExpectedDocuments(branch12.documents, kFrom, kTo);
    // The two missing ones are the special document without lines and the one dated 1 April. This
    // also guards against a filter that drops too much.
    ASSERT_EQ(expected.size(), branch12.documents.size() - 2);
    const auto received = ReceivedDocuments(*table);
    // Equal sizes, together with each expected id being found below, rule out extra rows.
    EXPECT_EQ(received.size(), expected.size());
    for (const auto& [id, document] : expected) {
        const auto it = received.find(id);
        // An ASSERT, since the next line dereferences the iterator.
        ASSERT_NE(it, received.end()) << "document " << id << " missing";
        EXPECT_EQ(it->second, document) << "document " << id;
    }
    EXPECT_TRUE(log.lines().filter(QStringLiteral("dropped")).isEmpty());
}

// Size 1 gives each row a block of its own, 2 fills blocks with pairs, and 1000 holds the whole
// answer in one.
INSTANTIATE_TEST_SUITE_P(BlockSizes, PeerBlockTest, ::testing::Values(1, 2, 1000));

// Plays the receiving client by hand, to see the block boundaries that ReceiveTable hides.
TEST_F(PeerTest, ZelmaBlocksOnTheWire) {
    config.blockSize = 2;
    startServer();
    ToolClient client(branch12.secret);
    ASSERT_TRUE(client.open(server->port()));
    // Five documents in these days: blocks of 2, 2 and 1 rows.
    const QDate day(2024, 3, 1);
    const auto expected = ExpectedDocuments(branch12.documents, day, day.addDays(40));
    int rows = 0;
    // The expected range runs 40 days, to 10 April, and so takes in the document of 1 April. The
    // request ends on 31 March, so that document is not counted.
    for (const auto& e : expected)
        rows += e.second.date <= QDate(2024, 3, 31) ? 1 : 0;
    ASSERT_GE(rows, 5);

    ServerConversation& conv = client.conversation;
    conv.SendCommand(QStringLiteral("ZELMA"),
                     {branch12.id, EncodeText(QString()), DayNumber(day),
                      DayNumber(QDate(2024, 3, 31)), QStringLiteral("Quorel")});
    TcpSocket& socket = conv.socket();
    int blocks = 0;
    int received = 0;
    for (;;) {
        // A block opens with its length as a decimal line. The packed bytes are then read by that
        // count, because they may contain line ends themselves.
        const QByteArray length = socket.RecvString(5000);
        const QByteArray packed = socket.RecvBufferStr(length.toInt(), 5000);
        ASSERT_EQ(packed.size(), length.toInt());
        // Each block is unpacked by itself; no state is carried over from the block before.
        const QString text = FromAnsi(InflateBytes(packed));
        qsizetype position = 0;
        // The field definitions come in the first block alone, ahead of its rows.
        if (blocks == 0) {
            QStringList items;
            // Appends items until an empty one, which ends the definitions. NextDefinitionItem
            // moves position on, so the values are read from where this stops.
            while (!(items << NextDefinitionItem(text, position)).last().isEmpty()) {
            }
            // Nine fields of three items, plus the empty one at the end. The name is the third
            // item of a field, so the first is at index 2 and the ninth at 8 * 3 + 2 = 26.
            EXPECT_EQ(items.size(), 9 * 3 + 1);
            EXPECT_EQ(items.value(2), u"id");
            EXPECT_EQ(items.value(26), u"Costo");
        }
        int values = 0;
        // Stops one character early: the last one is the end mark 0x01, not a value.
        while (position < text.size() - 1) {
            NextValue(text, position);
            ++values;
        }
        // A row is nine values and must not be split between blocks; the limit below is the
        // configured size of 2.
        EXPECT_EQ(values % 9, 0);
        EXPECT_LE(values / 9, 2);
        EXPECT_TRUE(text.endsWith(QChar(0x01)));
        received += values / 9;
        ++blocks;
        const QByteArray word = socket.RecvString(5000);
        if (word == "FF")
            break;
        ASSERT_EQ(word, "CC");
        // After CC the client confirms the size it received before it reads the next block. After
        // FF the loop has already ended, so nothing is sent.
        socket.SendInteger(qint32(packed.size()));
    }
    EXPECT_EQ(received, rows);
    // Rounds up: seven rows take four blocks, the last with a single row.
    EXPECT_EQ(blocks, (rows + 1) / 2);
    conv.EndConversation();
}

TEST_F(PeerTest, ZelmaWithoutDocumentsAnswersTheEmptyStream) {
    startServer();
    ToolClient client(branch12.secret);
    ASSERT_TRUE(client.open(server->port()));
    // A range with no document, and a reversed one.
    for (const auto& [from, to] :
         {std::pair{QDate(2023, 1, 1), QDate(2023, 12, 31)}, std::pair{kTo, kFrom}}) {
        client.conversation.SendCommand(QStringLiteral("ZELMA"),
                                        {branch12.id, EncodeText(QStringLiteral("12")),
                                         DayNumber(from), DayNumber(to), QStringLiteral("Quorel")});
        // The whole answer is this one line, with no length, definitions or rows before it.
        EXPECT_EQ(client.conversation.socket().RecvString(5000), "<FF>");
    }
    // The same conversation goes on: the client's table receiver sees it as an empty table.
    const auto table = client.fetch(branch12.id, QDate(2030, 1, 1), QDate(2030, 1, 2));
    EXPECT_TRUE(table->isOpen());
    EXPECT_EQ(table->recordCount(), 0);
    client.conversation.EndConversation();
}

TEST_F(PeerTest, ZelmaRefusesMalformedRequests) {
    startServer();
    // A complete valid request. Each case below spoils one line of it, so the logged reason
    // belongs to that line.
    const QString good[5] = {branch12.id, EncodeText(QStringLiteral("1,2")), DayNumber(kFrom),
                             DayNumber(kTo), QStringLiteral("Quorel")};
    struct Case {
        int line; // which line to replace, -1 to drop the last one
        QString value;
        const char* logged;
    };
    // The first case shows that an admitted branch can ask for its own documents alone, even
    // though the other branch exists. "1e9" is a number to many parsers but must not pass as a
    // day.
    const Case cases[] = {
        {0, branch7.id, "branch 12 asked for the documents of branch \"7\""},
        {1, EncodeText(QStringLiteral("1;drop table doctos_in")), "malformed branch list"},
        {2, QStringLiteral("ayer"), "is not a day number"},
        {3, QStringLiteral("1e9"), "is not a day number"},
        {4, QStringLiteral("quorel"), "without its closing line"},
        {-1, QString(), "ZELMA with 4 lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // A new client for each case, because the refusal ends the conversation.
        ToolClient client(branch12.secret);
        ASSERT_TRUE(client.open(server->port()));
        QStringList lines(std::begin(good), std::end(good));
        if (c.line < 0)
            lines.removeLast();
        else
            lines[c.line] = c.value;
        client.conversation.SendCommand(QStringLiteral("ZELMA"), lines);
        // The connection is closed on the client; the reason is looked for in the log.
        EXPECT_TRUE(ServerClosed(client.conversation.socket()));
        EXPECT_FALSE(log.waitFor(QString::fromUtf8(c.logged)).isEmpty());
    }
}

TEST_F(PeerTest, InvIdRecordsKnownDocumentsAndRefusesOthers) {
    startServer();
    ToolClient client(branch12.secret);
    ASSERT_TRUE(client.open(server->port()));
    const int known = branch12.documents.first().id;
    const int other = branch12.documents.last().id;
    // Known and unknown ids alternate in one conversation: a refusal for an unknown document must
    // leave it open, as the last request shows.
    EXPECT_EQ(client.requestDocument(QString::number(known)), u"ok");
    EXPECT_EQ(client.requestDocument(QStringLiteral("999999")), u"no existe el documento 999999");
    // A document of another branch's copy is unknown here.
    EXPECT_EQ(client.requestDocument(QString::number(branch7.documents.first().id + 5000)),
              QStringLiteral("no existe el documento %1").arg(branch7.documents.first().id + 5000));
    // Eleven digits exceed 32 bits. The id must be answered as unknown, not be cut down to some
    // smaller number that might exist.
    EXPECT_EQ(client.requestDocument(QStringLiteral("99999999999")),
              u"no existe el documento 99999999999");
    EXPECT_EQ(client.requestDocument(QString::number(other)), u"ok");
    client.conversation.EndConversation();

    ToolClient second(branch7.secret);
    ASSERT_TRUE(second.open(server->port()));
    EXPECT_EQ(second.requestDocument(QString::number(branch7.documents.first().id)), u"ok");
    second.conversation.EndConversation();
    ASSERT_FALSE(log.waitFor(QStringLiteral("INV-ID 999999 refused")).isEmpty());

    // Stopped first, so that the server no longer uses the requests database when it is opened
    // here.
    server->stop();
    QStringList recorded = RecordedRequests(config.requestsDatabase);
    // Both lists are sorted as text. The query orders by number, which would put 9 before 10,
    // while as text "10:12" comes before "9:12".
    recorded.sort();
    QStringList expected{QStringLiteral("%1:7").arg(branch7.documents.first().id),
                         QStringLiteral("%1:12").arg(known), QStringLiteral("%1:12").arg(other)};
    expected.sort();
    EXPECT_EQ(recorded, expected);
}

TEST_F(PeerTest, InvIdWithAnIdThatIsNotDigitsEndsTheConversation) {
    startServer();
    // The last id is nineteen nines, above the largest signed 64-bit number, 9223372036854775807.
    // Unlike the eleven digits of the test above, it counts as invalid and not as unknown.
    for (const QString& id : {QStringLiteral("12 or 1=1"), QString(), QStringLiteral("-5"),
                              QString(19, QLatin1Char('9'))}) {
        ToolClient client(branch12.secret);
        ASSERT_TRUE(client.open(server->port()));
        // The answer still arrives before the close, so both are checked in this order.
        EXPECT_EQ(client.requestDocument(id), u"documento no valido");
        EXPECT_TRUE(ServerClosed(client.conversation.socket()));
    }
    server->stop();
    // None of the refused ids may leave a row behind.
    EXPECT_TRUE(RecordedRequests(config.requestsDatabase).isEmpty());
}

TEST_F(PeerTest, FinEndsTheConversationQuietly) {
    startServer();
    ToolClient client(branch12.secret);
    ASSERT_TRUE(client.open(server->port()));
    client.conversation.SendCommand(QStringLiteral("FIN"));
    EXPECT_TRUE(ServerClosed(client.conversation.socket()));
    QElapsedTimer timer;
    timer.start();
    // The client can see the close before the server has counted the conversation out, so the
    // number is polled for up to five seconds.
    while (server->openConversations() > 0 && timer.elapsed() < 5000)
        QThread::msleep(10);
    EXPECT_EQ(server->openConversations(), 0);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("dropped")).isEmpty());
}

TEST_F(PeerTest, ClientsAreServedAtTheSameTime) {
    config.blockSize = 3;
    startServer();
    // The first client is admitted and then stays in the middle of its conversation.
    ToolClient waiting(branch7.secret);
    // Stays open and silent until the end of the test. A server that handled one conversation at a
    // time would hang at the next open.
    ASSERT_TRUE(waiting.open(server->port()));

    // Meanwhile several clients, all admitted first (the handshake's scrambler draws from the
    // tool's single-threaded random generator), run their searches at the same time.
    constexpr int kClients = 4;
    // Held by pointer, because a ToolClient must not move: its setting reader refers to it.
    std::vector<std::unique_ptr<ToolClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<ToolClient>(branch12.secret));
        ASSERT_TRUE(clients.back()->open(server->port()));
    }
    // Four searching clients and the waiting one make five. Their open calls have returned, so the
    // server has already admitted them.
    EXPECT_EQ(server->openConversations(), kClients + 1);
    // Sized before the threads start. Each thread writes to its own element, so no lock is needed.
    std::vector<std::map<int, ExpectedDocument>> results(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            // The index is captured by value, since the loop variable changes while the threads
            // run; the rest is captured by reference and lives until the join.
            ToolClient& client = *clients[size_t(i)];
            results[size_t(i)] = ReceivedDocuments(*client.fetch(branch12.id, kFrom, kTo));
            client.conversation.EndConversation();
        });
    // The results may be read only after the join, which also keeps the checks on the test's own
    // thread.
    for (std::thread& t : threads)
        t.join();
    const auto expected = ExpectedDocuments(branch12.documents, kFrom, kTo);
    for (const auto& r : results)
        EXPECT_EQ(r, expected);

    // The first is still served.
    const auto table = waiting.fetch(branch7.id, kFrom, kTo);
    EXPECT_EQ(ReceivedDocuments(*table), ExpectedDocuments(branch7.documents, kFrom, kTo));
    waiting.conversation.EndConversation();
}

TEST_F(PeerTest, PingsWhileTheQueryRunsAreSkippedByTheClient) {
    // The shortest interval above zero, to make pings likely even during a quick query.
    config.pingIntervalMs = 1;
    startServer();
    ToolClient client(branch12.secret);
    ASSERT_TRUE(client.open(server->port()));
    // Repeated in one conversation: a ping left unread after one table would spoil the next.
    for (int i = 0; i < 3; ++i) {
        const auto table = client.fetch(branch12.id, kFrom, kTo);
        EXPECT_EQ(ReceivedDocuments(*table), ExpectedDocuments(branch12.documents, kFrom, kTo));
    }
    client.conversation.EndConversation();
}

TEST_F(PeerTest, StartRefusesADatabaseThatDoesNotOpen) {
    config.branches.push_back(
        {QStringLiteral("9"), tempPath(QStringLiteral("missing.fdb")), QStringLiteral("nueve")});
    // A server of its own, not the fixture's: start has to throw here, and the fixture's pointer
    // stays null, so TearDown has nothing to stop.
    ReplicationServer peer(config, log.sink());
    try {
        peer.start();
        FAIL() << "started without the database of branch 9";
    } catch (const ZelmaError& e) {
        // The message names the branch at fault, although the first two databases open. The secret
        // configured for it must not appear in the text.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("branch 9: the database ")))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("nueve")));
    }
}
