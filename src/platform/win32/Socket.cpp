/*
 * Provides blocking TCP connections, listeners and waits over Winsock, mostly returning 0 or an
 * error code. LookUpAddresses and SocketListen start Winsock on first use. SocketConnect tries the
 * resolved addresses in turn until one connects, in short slices when it is given a stop flag.
 * SocketShutdown enters the socket in a locked set that SocketWaitReadable checks between slices,
 * which is how one thread ends another's wait; SocketClose removes the entry.
 */
#include "platform/Socket.h"

#include "platform/SocketAddress.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <vector>
#include <winsock2.h>
#include <ws2tcpip.h>

// Winsock's own error codes are the ones the tool reports: every failure is WSAGetLastError's.
namespace {

bool winsockStarted() {
    // The static is initialised once, even with several threads arriving together; later calls get
    // that first result, a failure included.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

SocketHandle handle(SOCKET socket) {
    // Maps Winsock's failure value to InvalidSocket, so callers compare with one constant only.
    return socket == INVALID_SOCKET ? InvalidSocket : static_cast<SocketHandle>(socket);
}

int lastCode() {
    return ::WSAGetLastError();
}

// How often a connect or a wait under way looks whether it is to give up.
constexpr long kStopPollMs = 20;

// The sockets shut down and not yet closed: their waits end (see SocketWaitReadable).
std::mutex& shutDownMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<SocketHandle>& shutDownSockets() {
    // Reached only with shutDownMutex held, by readers as well as writers.
    static std::set<SocketHandle> sockets;
    return sockets;
}
bool shutDown(SocketHandle socket) {
    const std::lock_guard lock(shutDownMutex());
    return shutDownSockets().count(socket) > 0;
}

// A connect that can be given up: started without blocking, then waited for in short slices.
int stoppableConnect(SOCKET s, const sockaddr* address, int length, const std::atomic<bool>& stop) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
    int code = 0;
    if (::connect(s, address, length) != 0) {
        code = lastCode();
        // WSAEWOULDBLOCK means the connect is under way. Success at once leaves 0 and skips the
        // loop, as does any other error, which is returned as it is.
        while (code == WSAEWOULDBLOCK) {
            // The socket stays non-blocking on this path; SocketConnect closes it after any
            // nonzero result.
            if (stop.load())
                return WSAEINTR;
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            // Winsock reports a failed connect in the exception set and a completed one in the
            // writable set, so both are watched.
            FD_SET(s, &failed);
            // In microseconds: 20 ms becomes 20000, below the million that would have to go into
            // the seconds field.
            timeval wait{0, kStopPollMs * 1000};
            const int n = ::select(0, nullptr, &writable, &failed, &wait);
            if (n == SOCKET_ERROR)
                return lastCode();
            if (n == 0)
                continue;
            if (FD_ISSET(s, &failed)) {
                int err = 0;
                int len = sizeof err;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
                // A failure with no pending error still needs a nonzero code, or it would pass for
                // a connection.
                code = err != 0 ? err : WsaError::ConnectionRefused;
            } else {
                code = 0;
            }
        }
    }
    // Back to blocking, which SocketSend and SocketReceive rely on: they do not retry on
    // WSAEWOULDBLOCK.
    u_long off = 0;
    ::ioctlsocket(s, FIONBIO, &off);
    return code;
}

} // namespace

int LookUpAddresses(const std::string& host, const std::string& port, addrinfo*& found) {
    // Null unless the lookup succeeds; after success the list is the caller's to free with
    // freeaddrinfo.
    found = nullptr;
    if (!winsockStarted())
        return 10093; // WSANOTINITIALISED
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // An empty port becomes 0, so that a host can be looked up alone.
    return ::getaddrinfo(host.c_str(), port.empty() ? "0" : port.c_str(), &hints, &found);
}

int SocketConnect(const std::string& host, const std::string& port, SocketHandle& connected,
                  const std::atomic<bool>* stop) {
    connected = InvalidSocket;
    addrinfo* found = nullptr;
    if (const int code = ResolveAddresses(host, port, found, stop))
        return code;
    // Stands only when there is no address to try; each failed attempt replaces it, so the last
    // failure is the one reported.
    int code = WsaError::HostUnreachable;
    for (const addrinfo* a : ConnectOrder(found)) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            code = lastCode();
            continue;
        }
        const int failed =
            stop ? stoppableConnect(s, a->ai_addr, int(a->ai_addrlen), *stop)
                 : (::connect(s, a->ai_addr, int(a->ai_addrlen)) != 0 ? lastCode() : 0);
        // Looked at after success too: a connection completed while the stop was being asked for
        // is closed, and no further address is tried.
        if (stop && stop->load()) {
            ::closesocket(s);
            code = WsaError::Interrupted;
            break;
        }
        if (failed != 0) {
            code = failed;
            ::closesocket(s);
            continue;
        }
        // Turns off Nagle's algorithm, so small writes go out without waiting for earlier ones to
        // be acknowledged.
        const BOOL one = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        connected = handle(s);
        break;
    }
    ::freeaddrinfo(found);
    // The handle decides, not the code: when the first address is refused and the second connects,
    // code still holds the refusal but 0 is returned.
    return connected == InvalidSocket ? code : 0;
}

bool IsIPv4Address(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

int SocketListen(const std::string& ipv4Address, int port, SocketHandle& listening,
                 int& boundPort) {
    listening = InvalidSocket;
    if (!winsockStarted())
        return 10093;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    if (::inet_pton(AF_INET, ipv4Address.c_str(), &address.sin_addr) != 1)
        return WsaError::InvalidArgument;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return lastCode();
    // Windows lets another program take a port in use with SO_REUSEADDR; this one refuses.
    const BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 64) != 0) {
        // Saved before closesocket, which may replace the last error.
        const int code = lastCode();
        ::closesocket(s);
        return code;
    }
    // With port 0 the system chooses a free one at bind, so the real number has to be asked for.
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    listening = handle(s);
    return 0;
}

int SocketAccept(SocketHandle listening, SocketHandle& client) {
    const SOCKET s = ::accept(native(listening), nullptr, nullptr);
    client = handle(s);
    return s == INVALID_SOCKET ? lastCode() : 0;
}

int SocketPair(SocketHandle& first, SocketHandle& second) {
    // No socketpair on Windows: a loopback connection made through a listener of its own.
    SocketHandle listening = InvalidSocket;
    int port = 0;
    if (const int code = SocketListen("127.0.0.1", 0, listening, port))
        return code;
    // One thread can do both halves: the system completes the connection from the listener's
    // backlog, before accept is called.
    int code = SocketConnect("127.0.0.1", std::to_string(port), first);
    if (code == 0) {
        code = SocketAccept(listening, second);
        if (code != 0) {
            // A pair is given whole or not at all, so the connected half is closed when accept
            // fails.
            SocketClose(first);
            first = InvalidSocket;
        }
    }
    SocketClose(listening);
    return code;
}

// Returns 0 only once every byte has been handed to the system, since one send may take fewer than
// asked. An error midway does not tell how many bytes went before it.
int SocketSend(SocketHandle socket, const char* data, std::size_t size) {
    while (size > 0) {
        // send counts in int, so a larger size is cut to pieces of at most 1 GiB.
        const int chunk = int(std::min<std::size_t>(size, 1 << 30));
        const int n = ::send(native(socket), data, chunk, 0);
        if (n == SOCKET_ERROR)
            return lastCode();
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

int SocketReceive(SocketHandle socket, char* into, std::size_t size, std::size_t& received) {
    const int n = ::recv(native(socket), into, int(std::min<std::size_t>(size, 1 << 30)), 0);
    if (n == SOCKET_ERROR) {
        received = 0;
        return lastCode();
    }
    // Zero bytes with result 0 means that the peer has closed its side, when size was not zero.
    received = std::size_t(n);
    return 0;
}

int SocketWaitReadable(SocketHandle socket, int timeoutMs) {
    // Waited for in slices: a shutdown from another thread does not end a select() here, so
    // each slice asks whether the socket was shut down meanwhile.
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (shutDown(socket))
            return WsaError::Interrupted;
        long slice = kStopPollMs;
        // A negative timeout waits without limit. Otherwise the last slice shrinks to what is
        // left: 50 ms goes roughly as 20, 20 and 10.
        if (timeoutMs >= 0) {
            const long left =
                timeoutMs - long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count());
            if (left <= 0)
                return WsaError::TimedOut;
            slice = std::min(slice, left);
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(native(socket), &readable);
        timeval limit{0, slice * 1000};
        const int n = ::select(0, &readable, nullptr, nullptr, &limit);
        if (n > 0)
            return 0;
        if (n < 0)
            return lastCode();
    }
}

// Waits without a time limit and does not consult the set of shut-down sockets. When several are
// readable, the lowest index wins.
int SocketWaitAnyReadable(const SocketHandle* sockets, int count, int& ready) {
    fd_set readable;
    FD_ZERO(&readable);
    for (int i = 0; i < count; ++i)
        FD_SET(native(sockets[i]), &readable);
    if (::select(0, &readable, nullptr, nullptr, nullptr) == SOCKET_ERROR)
        return lastCode();
    for (int i = 0; i < count; ++i)
        if (FD_ISSET(native(sockets[i]), &readable)) {
            ready = i;
            return 0;
        }
    return WsaError::InvalidArgument;
}

SocketHandle SocketDuplicate(SocketHandle socket) {
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(native(socket), ::GetCurrentProcessId(), &info) != 0)
        return InvalidSocket;
    // The new handle refers to the same connection but is closed separately. The shut-down set
    // goes by handle, so marking one does not mark the other.
    return handle(
        ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0));
}

void SocketShutdown(SocketHandle socket) {
    {
        // Marked before the system call, with the lock released in between, so a waiting thread
        // can see the mark by its next slice.
        const std::lock_guard lock(shutDownMutex());
        shutDownSockets().insert(socket);
    }
    ::shutdown(native(socket), SD_BOTH);
}

void SocketClose(SocketHandle socket) {
    if (socket == InvalidSocket)
        return;
    {
        // Removed before the close, because Windows may give the same handle value to a new socket
        // straight away. A mark left behind would end that socket's waits at once, and erasing
        // later could remove a mark of its own.
        const std::lock_guard lock(shutDownMutex());
        shutDownSockets().erase(socket);
    }
    ::closesocket(native(socket));
}

std::string SocketPeerAddress(SocketHandle socket) {
    // Large enough for IPv4 and IPv6 alike; a socket without a peer gives an empty string.
    sockaddr_storage address{};
    int length = sizeof address;
    if (::getpeername(native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return SocketAddressText(address);
}
