/*
 * Makes, accepts and uses stream sockets through POSIX calls while reporting failures in Winsock's
 * numbers, with 0 for success. System errors pass through wsaCode and resolver errors through
 * resolverCode, so callers deal with one set of codes. SocketConnect resolves a host and tries its
 * addresses in turn; SocketListen and SocketAccept serve the incoming side. Sending, receiving and
 * waiting start again when a signal interrupts them. A handle given out is a descriptor that its
 * holder must release with SocketClose.
 */
#include "platform/Socket.h"

#include "platform/SocketAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Errno values that callers need not tell apart share a code, as EACCES and EPERM do.
int wsaCode(int err) {
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return WsaError::Interrupted;
    case EBADF:
        return WsaError::BadDescriptor;
    case EACCES:
    case EPERM:
        return WsaError::AccessDenied;
    case EFAULT:
        return WsaError::Fault;
    case EINVAL:
        return WsaError::InvalidArgument;
    case EMFILE:
    case ENFILE:
        return WsaError::TooManyFiles;
    case EWOULDBLOCK:
        return WsaError::WouldBlock;
    case EINPROGRESS:
        return WsaError::InProgress;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return WsaError::MessageTooLong;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return WsaError::ConnectionAborted;
    case ECONNRESET:
    // A send on a connection that can no longer be written to gives EPIPE; callers see it as a
    // reset.
    case EPIPE:
        return WsaError::ConnectionReset;
    case ENOBUFS:
    case ENOMEM:
        return WsaError::NoBufferSpace;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return WsaError::NotConnected;
    case ESHUTDOWN:
        return 10058;
    case ETIMEDOUT:
        return WsaError::TimedOut;
    case ECONNREFUSED:
        return WsaError::ConnectionRefused;
    case ELOOP:
        return 10062;
    case ENAMETOOLONG:
        return 10063;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return WsaError::HostUnreachable;
    default:
        // An unlisted value is offset rather than lost: 5 becomes 10005.
        return 10000 + err;
    }
}

// The second argument matters only for EAI_SYSTEM, where the resolver leaves the cause in errno.
int resolverCode(int gaiError, int err) {
    switch (gaiError) {
    case 0:
        return 0;
    case EAI_NONAME:
        return WsaError::HostNotFound;
    case EAI_AGAIN:
        return WsaError::TryAgain;
    case EAI_FAIL:
        return WsaError::NoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WsaError::NoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return WsaError::NoData;
#endif
    case EAI_SERVICE:
        return WsaError::InvalidArgument;
    case EAI_MEMORY:
        return WsaError::NoBufferSpace;
    case EAI_SYSTEM:
        return wsaCode(err);
    default:
        return WsaError::NoRecovery;
    }
}

// Call it straight after the failed call, before anything else can change errno.
int lastCode() {
    return wsaCode(errno);
}

// A connect interrupted by a signal goes on in the background; wait for its outcome.
int finishInterruptedConnect(int fd) {
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        int err = 0;
        socklen_t len = sizeof err;
        // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for
        // connected.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return errno;
        return err;
    }
}

int fd(SocketHandle socket) {
    return static_cast<int>(socket);
}

// How often a connect under way looks at its stop flag.
constexpr int kStopPollMs = 20;

// A connect that can be given up: started without blocking, then waited for in short slices.
int stoppableConnect(int s, const sockaddr* address, socklen_t length,
                     const std::atomic<bool>& stop) {
    // Kept so that the socket goes back to its former mode, as the sends and receives that follow
    // expect.
    const int flags = ::fcntl(s, F_GETFL);
    ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (::connect(s, address, length) != 0) {
        err = errno;
        while (err == EINPROGRESS || err == EINTR) {
            // The caller closes the socket on this error, so its flags need not be put back.
            if (stop.load())
                return EINTR;
            pollfd p{s, POLLOUT, 0};
            const int n = ::poll(&p, 1, kStopPollMs);
            if (n < 0 && errno != EINTR)
                return errno;
            // The slice ran out or a signal came: err still says the connect is under way, so the
            // loop looks at the stop flag again.
            if (n <= 0)
                continue;
            socklen_t len = sizeof err;
            // Overwrites err with the outcome, 0 when connected.
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
            break;
        }
    }
    ::fcntl(s, F_SETFL, flags);
    return err;
}

} // namespace

// On success the caller owns the list and frees it with freeaddrinfo.
int LookUpAddresses(const std::string& host, const std::string& port, addrinfo*& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver could list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    found = nullptr;
    // An empty port becomes "0", for a caller that wants only the addresses.
    const int gai = ::getaddrinfo(host.c_str(), port.empty() ? "0" : port.c_str(), &hints, &found);
    return gai != 0 ? resolverCode(gai, errno) : 0;
}

// The first address that connects wins. When none does, the handle stays InvalidSocket and the
// code is that of the last attempt. Without a stop flag each attempt blocks until the system
// settles it.
int SocketConnect(const std::string& host, const std::string& port, SocketHandle& connected,
                  const std::atomic<bool>* stop) {
    connected = InvalidSocket;
    addrinfo* found = nullptr;
    if (const int code = ResolveAddresses(host, port, found, stop))
        return code;

    // Stands as the answer if there is no address to try.
    int lastErr = EHOSTUNREACH;
    for (const addrinfo* a : ConnectOrder(found)) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            lastErr = errno;
            continue;
        }
        int err = 0;
        if (stop) {
            err = stoppableConnect(s, a->ai_addr, a->ai_addrlen, *stop);
        } else if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINTR || err == EINPROGRESS)
                err = finishInterruptedConnect(s);
        }
        // Looked at even after a successful connect, so a stop asked for meanwhile wins and the
        // caller gets Interrupted, not a socket.
        if (stop && stop->load()) {
            ::close(s);
            lastErr = EINTR;
            break;
        }
        if (err != 0) {
            lastErr = err;
            ::close(s);
            continue;
        }
        // Small writes go out at once instead of waiting to be joined with later ones.
        const int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connected = s;
        break;
    }
    ::freeaddrinfo(found);
    return connected == InvalidSocket ? wsaCode(lastErr) : 0;
}

bool IsIPv4Address(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Port 0 lets the system choose a free one. boundPort is set only on success.
int SocketListen(const std::string& ipv4Address, int port, SocketHandle& listening,
                 int& boundPort) {
    listening = InvalidSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port must lie within 0 to 65535, as the cast keeps just 16 bits.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, ipv4Address.c_str(), &address.sin_addr) != 1)
        return WsaError::InvalidArgument;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return lastCode();
    // Lets a restarted program bind its port while old connections linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 64) != 0) {
        // Taken before close, which may change errno.
        const int code = lastCode();
        ::close(s);
        return code;
    }
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    // Read back from the socket, so a port chosen by the system is reported too.
    boundPort = ntohs(address.sin_port);
    listening = s;
    return 0;
}

int SocketAccept(SocketHandle listening, SocketHandle& client) {
    const int s = ::accept4(fd(listening), nullptr, nullptr, SOCK_CLOEXEC);
    client = s < 0 ? InvalidSocket : s;
    return s < 0 ? lastCode() : 0;
}

// Two sockets joined to each other, where what one sends the other receives. The caller closes
// both; on failure neither output is touched.
int SocketPair(SocketHandle& first, SocketHandle& second) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return lastCode();
    first = pair[0];
    second = pair[1];
    return 0;
}

int SocketSend(SocketHandle socket, const char* data, std::size_t size) {
    while (size > 0) {
        // The system may take only part: if 600 of 1000 bytes go, the loop sends the other 400.
        // MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(fd(socket), data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastCode();
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Success with received at 0, for a non-zero size, means the peer has finished sending; a failure
// also sets 0, so check the returned code first.
int SocketReceive(SocketHandle socket, char* into, std::size_t size, std::size_t& received) {
    for (;;) {
        const ssize_t n = ::recv(fd(socket), into, size, 0);
        if (n >= 0) {
            received = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            received = 0;
            return lastCode();
        }
    }
}

// A negative timeout waits without limit, and 0 only looks.
int SocketWaitReadable(SocketHandle socket, int timeoutMs) {
    for (;;) {
        pollfd p{fd(socket), POLLIN, 0};
        const int n = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        // A hang-up or an error also ends the wait; the next receive tells which it was.
        if (n > 0)
            return 0;
        if (n == 0)
            return WsaError::TimedOut;
        if (errno != EINTR)
            return lastCode();
    }
}

int SocketWaitAnyReadable(const SocketHandle* sockets, int count, int& ready) {
    std::vector<pollfd> waits;
    for (int i = 0; i < count; ++i)
        waits.push_back({fd(sockets[i]), POLLIN, 0});
    for (;;) {
        const int n = ::poll(waits.data(), waits.size(), -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastCode();
        // When several are ready the lowest index is reported. Hang-ups and errors count, so a
        // closed connection wakes the caller as well.
        for (int i = 0; i < count; ++i)
            if ((waits[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                ready = i;
                return 0;
            }
    }
}

// Both handles refer to one connection: closing either leaves the other usable, but a shutdown
// through one affects both.
SocketHandle SocketDuplicate(SocketHandle socket) {
    const int copy = ::fcntl(fd(socket), F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? InvalidSocket : copy;
}

// Ends both directions but keeps the descriptor, so SocketClose is still due.
void SocketShutdown(SocketHandle socket) {
    ::shutdown(fd(socket), SHUT_RDWR);
}

void SocketClose(SocketHandle socket) {
    if (socket != InvalidSocket)
        ::close(fd(socket));
}

// Empty when the socket has no peer, for instance before it is connected.
std::string SocketPeerAddress(SocketHandle socket) {
    sockaddr_storage address{};
    socklen_t len = sizeof address;
    if (::getpeername(fd(socket), reinterpret_cast<sockaddr*>(&address), &len) != 0)
        return {};
    return SocketAddressText(address);
}
