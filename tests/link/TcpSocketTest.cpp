/*
 * Runs TcpSocket over real local connections and checks its line reads, counted reads, sends,
 * connects and aborts, along with the code that LastError gives and the calls made to the status
 * hook. In most tests any script goes to a ScriptedPeer first; Client then starts the peer,
 * connects and records hook events. The test reads or sends, closes its own socket and only then
 * calls finish() on the peer. The remaining tests replace the peer with a closed port, a socket
 * pair, a listener with a full queue or one that never writes.
 */
#include "link/TcpSocket.h"
#include "ScriptedPeer.h"

#include <QList>
#include <QPair>
#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A socket connected to a started peer, recording its status events with the code each one
// saw at the time.
struct Client {
    TcpSocket socket;
    QList<QPair<int, int>> events; // reason, LastError

    explicit Client(ScriptedPeer& peer, int timeoutMs = 2000) : timeout(timeoutMs) {
        // Installed before Connect so that a failed connect is recorded too. Reading LastError
        // inside the hook shows that the code is already set when the hook is called.
        socket.setStatusHook([this](int reason, const QString&) {
            events.append({reason, socket.LastError()});
        });
        // Building a Client starts the peer and connects at once, so any script has to be complete
        // before that.
        peer.start();
        socket.Connect(QStringLiteral("127.0.0.1"), peer.portText());
    }
    // The time-out limits each wait for data, not the whole line.
    QByteArray line() { return socket.RecvString(timeout); }
    int timeout;
};

} // namespace

TEST(TcpSocket, LinesEndOnlyAtCrLfAndTheRestStaysBuffered) {
    ScriptedPeer peer;
    // Lone CR and LF belong to the line; a CR LF pair split across two writes still ends it.
    peer.send("a\rb\nc\r").pause(50).send("\nsecond\r\n\r\nthird").pause(50).send("\r\n");
    Client client(peer);
    ASSERT_EQ(client.socket.LastError(), 0);
    // The first write ends in CR and the LF comes 50 ms later, so the reader must remember the CR
    // to see the pair.
    EXPECT_EQ(client.line(), QByteArray("a\rb\nc"));
    EXPECT_EQ(client.socket.LastError(), 0);
    EXPECT_EQ(client.line(), QByteArray("second"));
    // Two CR LF pairs in a row make an empty line. A failed read also returns an empty array, so
    // only LastError 0 tells them apart.
    EXPECT_EQ(client.line(), QByteArray(""));
    EXPECT_EQ(client.socket.LastError(), 0);
    // "third" arrives without its ending and must be kept until the last write brings the CR LF.
    EXPECT_EQ(client.line(), QByteArray("third"));
    client.socket.CloseSocket();
    peer.finish();
}

TEST(TcpSocket, CountedReadTakesExactlyItsBytesFromBufferAndWire) {
    ScriptedPeer peer;
    QByteArray big(300000, 'x');
    // Distinct first and last bytes make a shifted or shortened block fail the comparison, and the
    // leading CR must come through as plain data.
    big[0] = '\r';
    big[big.size() - 1] = 'y';
    peer.send("5\r\nab\r\ncdNEXT\r\n").send(big.left(1000)).pause(30).send(big.mid(1000));
    peer.send("tail\r\n");
    Client client(peer);
    EXPECT_EQ(client.line(), QByteArray("5"));
    // CR and LF count like other bytes: a, b, CR, LF and c make five, so "d" stays buffered and
    // opens the next line.
    EXPECT_EQ(client.socket.RecvBufferStr(5, 2000), QByteArray("ab\r\nc"));
    EXPECT_EQ(client.line(), QByteArray("dNEXT"));
    // Nothing asked for: nothing read, success.
    EXPECT_EQ(client.socket.RecvBufferStr(0, 2000), QByteArray());
    EXPECT_EQ(client.socket.RecvBufferStr(-7, 2000), QByteArray());
    EXPECT_EQ(client.socket.LastError(), 0);
    // Needs 1000 bytes from one write and 299000 from the write 30 ms later, and must leave "tail"
    // unread.
    EXPECT_EQ(client.socket.RecvBufferStr(big.size(), 2000), big);
    EXPECT_EQ(client.line(), QByteArray("tail"));
    // Reads that succeed, including those asking for zero or fewer bytes, do not call the hook.
    EXPECT_TRUE(client.events.isEmpty());
    client.socket.CloseSocket();
    peer.finish();
}

TEST(TcpSocket, EachWaitRestartsWhenDataArrives) {
    ScriptedPeer peer;
    // Five pauses of 120 ms: the line takes far longer than one time-out of 300 ms.
    for (int i = 0; i < 5; ++i)
        peer.send("ab").pause(120);
    peer.send("\r\n");
    // 300 ms is longer than one pause of 120 ms but shorter than the 600 ms they add up to, so a
    // time-out counted over the whole line would fail here.
    Client client(peer, 300);
    EXPECT_EQ(client.line(), QByteArray("ababababab"));
    EXPECT_EQ(client.socket.LastError(), 0);
    client.socket.CloseSocket();
    peer.finish();
}

TEST(TcpSocket, FailuresSetTheWindowsCodeAndCallTheHookOnce) {
    struct Case {
        const char* name;
        std::function<void(ScriptedPeer&)> script;
        std::function<QByteArray(Client&)> read;
        int code;
    };
    // Every script sends less than its read needs, so the read can end only by the time-out or by
    // the peer closing.
    const std::vector<Case> cases = {
        {"time-out on a line", [](ScriptedPeer& p) { p.send("partial").pause(600); },
         [](Client& c) { return c.line(); }, WsaError::TimedOut},
        {"time-out on a block", [](ScriptedPeer& p) { p.send("abc").pause(600); },
         [](Client& c) { return c.socket.RecvBufferStr(10, c.timeout); }, WsaError::TimedOut},
        {"peer closes during a line", [](ScriptedPeer& p) { p.send("partial").close(); },
         [](Client& c) { return c.line(); }, WsaError::ConnectionReset},
        {"peer closes during a block", [](ScriptedPeer& p) { p.send("abc").close(); },
         [](Client& c) { return c.socket.RecvBufferStr(10, c.timeout); },
         WsaError::ConnectionReset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        c.script(peer);
        // 250 ms runs out well inside the scripted 600 ms pause, while the peer still holds the
        // connection open.
        Client client(peer, 250);
        // The bytes that did arrive, "partial" or "abc", are not handed out when the read fails.
        EXPECT_EQ(c.read(client), QByteArray());
        EXPECT_EQ(client.socket.LastError(), c.code);
        // Must stop the test on failure, because the next line indexes the list.
        ASSERT_EQ(client.events.size(), 1);
        EXPECT_EQ(client.events[0], qMakePair(HR_Error, c.code));
        client.socket.CloseSocket();
        peer.finish();
    }
}

TEST(TcpSocket, OverlongLineGivesUpWithMessageTooLong) {
    ScriptedPeer peer;
    // No CR LF occurs in the first 5000 bytes, so the limit of 4096 is passed before the line can
    // end.
    peer.send(QByteArray(5000, 'z')).send("\r\nshort\r\n");
    Client client(peer);
    client.socket.setMaxLineLength(4096);
    EXPECT_EQ(client.line(), QByteArray());
    EXPECT_EQ(client.socket.LastError(), WsaError::MessageTooLong);
    client.socket.CloseSocket();
    peer.finish();
}

TEST(TcpSocket, SendsAllBytesAndIntegersLeastSignificantFirst) {
    ScriptedPeer peer;
    Client client(peer);
    // At 1 MiB the system may accept the data in several parts, so SendString has to go on until
    // the last byte is out.
    const QByteArray big(1 << 20, 'q');
    client.socket.SendString("FIN\r\n");
    client.socket.SendInteger(0x01020304);
    client.socket.SendInteger(-2);
    client.socket.SendString(big);
    EXPECT_EQ(client.socket.LastError(), 0);
    client.socket.CloseSocket();
    // 0x01020304 goes out as 04 03 02 01, and -2, which is 0xFFFFFFFE, as FE FF FF FF. With the
    // five bytes of "FIN" and CR LF that makes 13 before the big block.
    EXPECT_EQ(peer.finish(), QByteArray("FIN\r\n\x04\x03\x02\x01\xFE\xFF\xFF\xFF", 13) + big);
}

TEST(TcpSocket, CloseReportsItselfWithCodeZero) {
    ScriptedPeer peer;
    Client client(peer);
    ASSERT_TRUE(client.socket.isOpen());
    client.socket.CloseSocket();
    EXPECT_FALSE(client.socket.isOpen());
    // A close asked for by the caller reaches the hook as its own reason with code 0, not as
    // HR_Error.
    EXPECT_EQ(client.events, (QList<QPair<int, int>>{{HR_SocketClose, 0}}));
    // Reading a closed socket fails without blocking.
    EXPECT_EQ(client.line(), QByteArray());
    EXPECT_EQ(client.socket.LastError(), WsaError::NotConnected);
    peer.finish();
}

TEST(TcpSocket, ConnectFailuresCarryTheirCodes) {
    ClosedPort closed;
    TcpSocket socket;
    QList<int> reasons;
    socket.setStatusHook([&](int reason, const QString&) { reasons.append(reason); });

    socket.Connect(QStringLiteral("127.0.0.1"), closed.port);
    EXPECT_EQ(socket.LastError(), WsaError::ConnectionRefused);
    EXPECT_FALSE(socket.isOpen());
    // A refused connect gives a single HR_Error and no HR_SocketClose, as no connection was ever
    // open.
    EXPECT_EQ(reasons, QList<int>{HR_Error});

    // A name that cannot exist: not found, or the resolver could not be asked at all.
    socket.Connect(QStringLiteral("no-such-host.invalid"), QStringLiteral("4445"));
    EXPECT_TRUE(socket.LastError() == WsaError::HostNotFound ||
                socket.LastError() == WsaError::TryAgain)
        << socket.LastError();

    socket.Connect(QString(), QStringLiteral("4445"));
    EXPECT_EQ(socket.LastError(), WsaError::HostNotFound);
}

TEST(TcpSocket, ConnectsByNameAndReconnectsAfterClose) {
    ScriptedPeer first;
    first.sendLine("one");
    first.start();
    TcpSocket socket;
    socket.Connect(QStringLiteral("localhost"), first.portText());
    ASSERT_EQ(socket.LastError(), 0);
    EXPECT_EQ(socket.RecvString(2000), QByteArray("one"));
    // The address is numeric although the connect was made by name, and the port follows after a
    // colon.
    EXPECT_TRUE(socket.peerAddress().startsWith(QStringLiteral("127.0.0.1:")));

    ScriptedPeer second;
    second.sendLine("two");
    second.start();
    // Connecting again drops the first connection and anything still buffered from it.
    socket.Connect(QStringLiteral("127.0.0.1"), second.portText());
    ASSERT_EQ(socket.LastError(), 0);
    EXPECT_EQ(socket.RecvString(2000), QByteArray("two"));
    socket.CloseSocket();
    first.finish();
    second.finish();
}

TEST(TcpSocket, AdoptsAConnectedDescriptor) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TcpSocket socket;
    // The socket now owns pair[0] and CloseSocket closes it, so the test itself closes only
    // pair[1].
    socket.adopt(pair[0]);
    ASSERT_TRUE(socket.isOpen());
    ASSERT_EQ(::write(pair[1], "hello\r\n", 7), 7);
    EXPECT_EQ(socket.RecvString(1000), QByteArray("hello"));
    socket.SendInteger(7);
    char bytes[4] = {};
    ASSERT_EQ(::read(pair[1], bytes, 4), 4);
    // The length 4 is needed: built from the literal alone, the array would stop at the first zero
    // byte and hold just 07.
    EXPECT_EQ(QByteArray(bytes, 4), QByteArray("\x07\x00\x00\x00", 4));
    socket.CloseSocket();
    ::close(pair[1]);
}

namespace {

// A listener whose backlog is full: a new connection attempt is never answered, so a connect
// waits as long as the system retries.
struct FullListener {
    int fd = -1;
    std::vector<int> queued;
    QString port;
    FullListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 so that the system picks a free one; getsockname reads it back after
        // the bind.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Linux still queues a connection with a backlog of 0, which is why the loop below makes
        // several attempts.
        EXPECT_EQ(::listen(fd, 0), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = QString::number(ntohs(address.sin_port));
        // Connections nobody accepts, until the queue takes no more.
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because an attempt that finds the queue full would otherwise hang this
            // constructor.
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
            queued.push_back(s);
        }
        // Leaves the loopback handshakes time to fill the queue before a test connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~FullListener() {
        for (const int s : queued)
            ::close(s);
        ::close(fd);
    }
};

// Aborts the socket from another thread after a while, as "Cancelar" does.
struct AbortLater {
    std::thread thread;
    AbortLater(TcpSocket& socket, int afterMs)
        : thread([&socket, afterMs] {
              std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
              socket.abort();
          }) {}
    // Joining here means that abort() has been called, and the socket reference is no longer in
    // use, once the enclosing block ends.
    ~AbortLater() { thread.join(); }
};

} // namespace

// A connect the server never takes up, and a read on a connection that stays silent, each end
// at once when another thread aborts the socket: Interrupted, told through the hook, nothing
// left open. The socket connects again once the abort is cleared.
TEST(TcpSocket, AbortFromAnotherThreadEndsAConnectAndARead) {
    TcpSocket socket;
    QList<QPair<int, int>> events;
    socket.setStatusHook([&](int reason, const QString&) {
        events.append({reason, socket.LastError()});
    });
    using Clock = std::chrono::steady_clock;
    {
        FullListener full;
        const auto started = Clock::now();
        {
            AbortLater abort(socket, 300);
            socket.Connect(QStringLiteral("127.0.0.1"), full.port);
        }
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
        EXPECT_EQ(socket.LastError(), WsaError::Interrupted);
        EXPECT_FALSE(socket.isOpen());
        EXPECT_EQ(events, (QList<QPair<int, int>>{{HR_Error, WsaError::Interrupted}}));
    }

    // Nobody accepts on this listener, but the system completes the connection from its queue, so
    // Connect succeeds and no data ever comes.
    SocketHandle silent = InvalidSocket;
    int port = 0;
    ASSERT_EQ(SocketListen("127.0.0.1", 0, silent, port), 0);
    socket.clearAbort();
    socket.Connect(QStringLiteral("127.0.0.1"), QString::number(port));
    ASSERT_EQ(socket.LastError(), 0);
    // Drops what the first half recorded, so that first() below belongs to the read.
    events.clear();
    const auto started = Clock::now();
    {
        AbortLater abort(socket, 300);
        // The time-out of 60 s lies far beyond the 3 s limit checked below, so only the abort can
        // end the read in time.
        EXPECT_TRUE(socket.RecvString(60000).isEmpty());
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(socket.LastError(), WsaError::Interrupted);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), qMakePair(HR_Error, int(WsaError::Interrupted)));
    socket.CloseSocket();
    SocketClose(silent);
}
