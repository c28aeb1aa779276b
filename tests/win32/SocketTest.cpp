// The Winsock side of the socket layer: its own error codes on a real loopback, and the texts
// the user reads for them.
// Winsock's header must come before windows.h, which GoogleTest brings.
#include <winsock2.h>

#include "link/WinsockErrorTable.h"
#include "platform/Memory.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A port nobody listens on: taken from the system, then let go.
int closedPort() {
    SocketHandle listening = InvalidSocket;
    int port = 0;
    EXPECT_EQ(SocketListen("127.0.0.1", 0, listening, port), 0);
    SocketClose(listening);
    return port;
}

struct Listener {
    SocketHandle socket = InvalidSocket;
    int port = 0;
    Listener() { EXPECT_EQ(SocketListen("127.0.0.1", 0, socket, port), 0); }
    ~Listener() { SocketClose(socket); }
};

std::string textOf(int code) {
    const char* text = WinsockErrorMessage(code);
    return text ? text : "(none)";
}

TEST(WinsockTest, ClosedPortIsRefused) {
    SocketHandle client = InvalidSocket;
    EXPECT_EQ(SocketConnect("127.0.0.1", std::to_string(closedPort()), client),
              WsaError::ConnectionRefused);
    EXPECT_EQ(client, InvalidSocket);
    EXPECT_EQ(textOf(WsaError::ConnectionRefused),
              "No fue posible conectarse a Trelvo, verifique que el servidor esté activo, su "
              "conexión a internet y que los datos de conexión sean correctos");
}

TEST(WinsockTest, SilentPeerTimesOut) {
    // Listening, never accepting: the connection completes in the backlog and stays silent.
    Listener silent;
    SocketHandle client = InvalidSocket;
    ASSERT_EQ(SocketConnect("127.0.0.1", std::to_string(silent.port), client), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(SocketWaitReadable(client, 300), WsaError::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    SocketClose(client);
    EXPECT_EQ(textOf(WsaError::TimedOut),
              "La conexión tardó demasiado tiempo, verifique que esté abierto el puerto en el "
              "firewall y en el servidor.");
}

TEST(WinsockTest, ResetByPeerIsReported) {
    Listener listener;
    SocketHandle client = InvalidSocket;
    ASSERT_EQ(SocketConnect("127.0.0.1", std::to_string(listener.port), client), 0);
    SocketHandle accepted = InvalidSocket;
    ASSERT_EQ(SocketAccept(listener.socket, accepted), 0);
    // Closing with bytes left unread, and lingering for no time, makes the close a reset.
    ASSERT_EQ(SocketSend(client, "unread", 6), 0);
    ASSERT_EQ(SocketWaitReadable(accepted, 5000), 0);
    const linger abort{1, 0};
    ::setsockopt(SOCKET(accepted), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                 sizeof abort);
    SocketClose(accepted);

    ::Sleep(200);

    // Windows tells the reset to the next receive; Wine only to the next send, its receive
    // seeing a close (which the link reports as a reset too).
    char buffer[16];
    std::size_t received = 99;
    const int receiveCode = SocketReceive(client, buffer, sizeof buffer, received);
    EXPECT_TRUE(receiveCode == WsaError::ConnectionReset || receiveCode == 0) << receiveCode;
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(SocketSend(client, "x", 1), WsaError::ConnectionReset);
    SocketClose(client);
    EXPECT_EQ(textOf(WsaError::ConnectionReset), "Se perdió la conexión con Trelvo");
}

TEST(WinsockTest, UnknownHostIsTheResolversCode) {
    SocketHandle client = InvalidSocket;
    EXPECT_EQ(SocketConnect("no-such-host.invalid", "4445", client), WsaError::HostNotFound);
    EXPECT_EQ(textOf(WsaError::HostNotFound),
              "No se encontró la dirección especificada, verifique el nombre");
}

TEST(WinsockTest, PairCarriesBytesBothWaysAndEndsInAnOrderlyClose) {
    SocketHandle first = InvalidSocket;
    SocketHandle second = InvalidSocket;
    ASSERT_EQ(SocketPair(first, second), 0);
    EXPECT_EQ(SocketPeerAddress(first).rfind("127.0.0.1:", 0), 0u) << SocketPeerAddress(first);
    const std::string message(100000, 'z');
    ASSERT_EQ(SocketSend(first, message.data(), message.size()), 0);
    std::string got;
    char buffer[8192];
    while (got.size() < message.size()) {
        ASSERT_EQ(SocketWaitReadable(second, 5000), 0);
        std::size_t received = 0;
        ASSERT_EQ(SocketReceive(second, buffer, sizeof buffer, received), 0);
        ASSERT_GT(received, 0u);
        got.append(buffer, received);
    }
    EXPECT_EQ(got, message);

    // The waiting side of two is told which one is ready.
    const SocketHandle both[2] = {first, second};
    ASSERT_EQ(SocketSend(second, "a", 1), 0);
    int ready = -1;
    ASSERT_EQ(SocketWaitAnyReadable(both, 2, ready), 0);
    EXPECT_EQ(ready, 0);

    SocketClose(second);
    std::size_t received = 0;
    ASSERT_EQ(SocketReceive(first, buffer, sizeof buffer, received), 0);
    EXPECT_EQ(received, 1u);
    ASSERT_EQ(SocketReceive(first, buffer, sizeof buffer, received), 0);
    EXPECT_EQ(received, 0u); // the peer's close
    SocketClose(first);
}

// The window's "Cancelar" during a connect: a connect with its stop flag set gives up with
// Interrupted instead of waiting for the system, and leaves nothing open.
TEST(WinsockTest, StoppedConnectGivesUp) {
    Listener listening;
    std::atomic<bool> stop{true};
    SocketHandle client = InvalidSocket;
    EXPECT_EQ(SocketConnect("127.0.0.1", std::to_string(listening.port), client, &stop),
              WsaError::Interrupted);
    EXPECT_EQ(client, InvalidSocket);
    // Unstopped, the same connect goes through and the socket blocks again.
    stop = false;
    ASSERT_EQ(SocketConnect("127.0.0.1", std::to_string(listening.port), client, &stop), 0);
    EXPECT_EQ(SocketWaitReadable(client, 100), WsaError::TimedOut);
    SocketClose(client);
    // A refused connect is told as before.
    EXPECT_EQ(SocketConnect("127.0.0.1", std::to_string(closedPort()), client, &stop),
              WsaError::ConnectionRefused);
}

// "Cancelar" during a receive: shutting the socket down from another thread ends a wait on a
// silent server at once, long before its time-out.
TEST(WinsockTest, ShutdownFromAnotherThreadEndsAWait) {
    Listener silent;
    SocketHandle client = InvalidSocket;
    ASSERT_EQ(SocketConnect("127.0.0.1", std::to_string(silent.port), client), 0);
    const auto started = std::chrono::steady_clock::now();
    std::thread canceller([client] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SocketShutdown(client);
    });
    // A select() here does not wake for the shutdown: the wait says it was interrupted.
    EXPECT_EQ(SocketWaitReadable(client, 30000), WsaError::Interrupted);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    canceller.join();
    SocketClose(client);
}

TEST(PagesTest, ComeZeroedAndWritable) {
    const std::size_t bytes = 3 * 65536 + 100;
    PageBlock block = AllocatePageBlock(bytes);
    ASSERT_TRUE(block);
    for (std::size_t i = 0; i < bytes; i += 4096)
        ASSERT_EQ(block[i], 0);
    std::memset(block.get(), 0x5a, bytes);
    EXPECT_EQ(block[bytes - 1], 0x5a);
}

} // namespace
