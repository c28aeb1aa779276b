#include "link/TcpSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype ReadChunk = 64 * 1024;
constexpr qsizetype BlockChunk = 256 * 1024;

// Waits until the descriptor is readable; 0 on data (or a pending close/error that recv will
// tell), otherwise the Windows Sockets code of the failure.
int waitReadable(int fd, int timeoutMs) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (n > 0)
            return 0;
        if (n == 0)
            return WsaError::TimedOut;
        if (errno != EINTR)
            return WsaCodeFromErrno(errno);
    }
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
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return errno;
        return err;
    }
}

} // namespace

int WsaCodeFromErrno(int err) {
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
        return 10014;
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
        return 10053;
    case ECONNRESET:
    case EPIPE:
        return WsaError::ConnectionReset;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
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
        return 10000 + err;
    }
}

int WsaCodeFromResolver(int gaiError, int err) {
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
        return 10055;
    case EAI_SYSTEM:
        return WsaCodeFromErrno(err);
    default:
        return WsaError::NoRecovery;
    }
}

TcpSocket::~TcpSocket() {
    // No hook here: its owner may already be gone.
    closeDescriptor();
}

void TcpSocket::fail(int code) {
    mLastError = code;
    if (code != WsaError::WouldBlock && code != WsaError::InProgress && mHook)
        mHook(HR_Error, QString::number(code));
}

void TcpSocket::failErrno(int err) {
    fail(WsaCodeFromErrno(err));
}

void TcpSocket::closeDescriptor() {
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    mBuffer.clear();
    mStart = 0;
    mScanned = 0;
}

void TcpSocket::Connect(const QString& host, const QString& port) {
    if (mFd >= 0)
        CloseSocket();
    if (host.isEmpty()) {
        fail(WsaError::HostNotFound);
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray portBytes = port.trimmed().toUtf8();
    const int gai = ::getaddrinfo(
        hostBytes.constData(), portBytes.isEmpty() ? "0" : portBytes.constData(), &hints, &found);
    if (gai != 0) {
        fail(WsaCodeFromResolver(gai, errno));
        return;
    }
    std::vector<const addrinfo*> candidates;
    for (const addrinfo* a = found; a; a = a->ai_next)
        candidates.push_back(a);
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const addrinfo* a) { return a->ai_family == AF_INET; });

    int lastErr = EHOSTUNREACH;
    for (const addrinfo* a : candidates) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        int err = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINTR || err == EINPROGRESS)
                err = finishInterruptedConnect(fd);
        }
        if (err != 0) {
            lastErr = err;
            ::close(fd);
            continue;
        }
        // Commands go out as several small writes followed by a wait for the answer.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        mFd = fd;
        break;
    }
    ::freeaddrinfo(found);
    if (mFd < 0) {
        failErrno(lastErr);
        return;
    }
    succeed();
}

void TcpSocket::adopt(int descriptor) {
    if (mFd >= 0)
        CloseSocket();
    mFd = descriptor;
    mBuffer.clear();
    mStart = 0;
    mScanned = 0;
    succeed();
}

void TcpSocket::SendString(const QByteArray& bytes) {
    if (mFd < 0) {
        fail(WsaError::NotConnected);
        return;
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::send(mFd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failErrno(errno);
            return;
        }
        p += n;
        left -= n;
    }
    succeed();
}

void TcpSocket::SendInteger(qint32 value) {
    const quint32 v = static_cast<quint32>(value);
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char((v >> 24) & 0xFF)};
    SendString(QByteArray(bytes, 4));
}

bool TcpSocket::fill(int timeoutMs) {
    if (const int code = waitReadable(mFd, timeoutMs); code != 0) {
        fail(code);
        return false;
    }
    // Drop what was read already before the buffer grows.
    if (mStart > 0 && mStart >= mBuffer.size() / 2) {
        mBuffer.remove(0, mStart);
        mStart = 0;
    }
    const qsizetype old = mBuffer.size();
    mBuffer.resize(old + ReadChunk);
    for (;;) {
        const ssize_t n = ::recv(mFd, mBuffer.data() + old, ReadChunk, 0);
        if (n > 0) {
            mBuffer.resize(old + n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        mBuffer.resize(old);
        if (n == 0)
            fail(WsaError::ConnectionReset);
        else
            failErrno(errno);
        return false;
    }
}

void TcpSocket::consume(qsizetype count) {
    mStart += count;
    mScanned = 0;
    if (mStart >= mBuffer.size()) {
        mBuffer.resize(0);
        mStart = 0;
    }
}

QByteArray TcpSocket::RecvString(int timeoutMs) {
    if (mFd < 0) {
        fail(WsaError::NotConnected);
        return {};
    }
    for (;;) {
        const char* base = mBuffer.constData() + mStart;
        // A line within the cap has its CR LF among the first mMaxLine + 2 bytes.
        const qsizetype size = std::min(buffered(), mMaxLine + 2);
        // A CR at the end of the last scan may pair with an LF that arrived since.
        for (qsizetype from = std::max<qsizetype>(0, mScanned - 1); from + 1 < size;) {
            const void* cr = std::memchr(base + from, '\r', static_cast<size_t>(size - from - 1));
            if (!cr)
                break;
            const qsizetype at = static_cast<const char*>(cr) - base;
            if (base[at + 1] == '\n') {
                QByteArray line(base, at);
                consume(at + 2);
                succeed();
                return line;
            }
            from = at + 1;
        }
        mScanned = size;
        if (size >= mMaxLine + 2) {
            mBuffer.clear();
            mStart = 0;
            mScanned = 0;
            fail(WsaError::MessageTooLong);
            return {};
        }
        if (!fill(timeoutMs))
            return {};
    }
}

QByteArray TcpSocket::RecvBufferStr(qint64 length, int timeoutMs) {
    if (length < 1) {
        succeed();
        return {};
    }
    if (mFd < 0) {
        fail(WsaError::NotConnected);
        return {};
    }
    QByteArray out;
    const qsizetype take = static_cast<qsizetype>(std::min<qint64>(buffered(), length));
    out.append(mBuffer.constData() + mStart, take);
    consume(take);
    while (out.size() < length) {
        if (const int code = waitReadable(mFd, timeoutMs); code != 0) {
            fail(code);
            return {};
        }
        const qsizetype chunk =
            static_cast<qsizetype>(std::min<qint64>(length - out.size(), BlockChunk));
        const qsizetype old = out.size();
        if (out.capacity() < old + chunk)
            out.reserve(static_cast<qsizetype>(
                std::min<qint64>(length, std::max<qint64>(old + chunk, 2 * out.capacity()))));
        out.resize(old + chunk);
        const ssize_t n = ::recv(mFd, out.data() + old, static_cast<size_t>(chunk), 0);
        if (n > 0) {
            out.resize(old + n);
            continue;
        }
        out.resize(old);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            fail(WsaError::ConnectionReset);
        else
            failErrno(errno);
        return {};
    }
    succeed();
    return out;
}

void TcpSocket::CloseSocket() {
    closeDescriptor();
    mLastError = 0;
    if (mHook)
        mHook(HR_SocketClose, QString());
}

QString TcpSocket::peerAddress() const {
    if (mFd < 0)
        return {};
    sockaddr_storage address{};
    socklen_t len = sizeof address;
    if (::getpeername(mFd, reinterpret_cast<sockaddr*>(&address), &len) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    return QString::fromLatin1(text) + u':' + QString::number(port);
}
