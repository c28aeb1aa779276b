/*
 * Reads CR LF lines and blocks of known length from one socket. RecvString fills a buffer in
 * chunks and may read past its line; the surplus waits behind mStart, and RecvBufferStr takes it
 * before it reads the socket directly. Each send and receive ends in succeed or fail, and fail
 * passes its code to the hook. The mutex covers every change of the handle against abort, which
 * shuts the socket down to break a wait.
 */
#include "link/TcpSocket.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype ReadChunk = 64 * 1024;
constexpr qsizetype BlockChunk = 256 * 1024;

} // namespace

TcpSocket::~TcpSocket() {
    // No hook here: its owner may already be gone.
    closeDescriptor();
}

void TcpSocket::fail(int code) {
    // Whatever error the shutdown brought about, an aborted socket reports an interruption.
    if (mAborted)
        code = WsaError::Interrupted;
    mLastError = code;
    if (code != WsaError::WouldBlock && code != WsaError::InProgress && mHook)
        mHook(HR_Error, QString::number(code));
}

void TcpSocket::closeDescriptor() {
    {
        // Closing and clearing share one lock, so abort cannot shut down a handle that is closed
        // already.
        const std::lock_guard lock(mHandleMutex);
        SocketClose(mSocket);
        mSocket = InvalidSocket;
    }
    // Unread bytes belong to the connection that ends here; the next one must not begin with them.
    mBuffer.clear();
    mStart = 0;
    mScanned = 0;
}

namespace {

// The host and port as the system's resolver takes them.
std::string hostBytes(const QString& host) {
    return host.toStdString();
}
std::string portBytes(const QString& port) {
    return port.trimmed().toStdString();
}

} // namespace

// Tells its outcome by the return value alone; the last error and the hook are left out of it.
int TcpSocket::Resolve(const QString& host, const QString& port, QStringList& addresses) {
    addresses.clear();
    if (host.isEmpty())
        return WsaError::HostNotFound;
    std::vector<std::string> found;
    if (const int code = SocketResolve(hostBytes(host), portBytes(port), found, &mAborted))
        return code;
    for (const std::string& address : found)
        addresses << QString::fromStdString(address);
    return 0;
}

void TcpSocket::Connect(const QString& host, const QString& port) {
    if (isOpen())
        CloseSocket();
    if (host.isEmpty()) {
        fail(WsaError::HostNotFound);
        return;
    }
    // mSocket is set only after success, so during the attempt abort has no handle to shut down
    // and works through the flag passed along.
    SocketHandle connected = InvalidSocket;
    if (const int code = SocketConnect(hostBytes(host), portBytes(port), connected, &mAborted);
        code != 0) {
        fail(code);
        return;
    }
    {
        const std::lock_guard lock(mHandleMutex);
        mSocket = connected;
        // An abort that came while the connection was being made breaks its first wait.
        if (mAborted)
            SocketShutdown(mSocket);
    }
    succeed();
}

void TcpSocket::abort() {
    const std::lock_guard lock(mHandleMutex);
    // Set before the shutdown, so that the wait it breaks finds the flag in fail.
    mAborted = true;
    if (mSocket != InvalidSocket)
        SocketShutdown(mSocket);
}

void TcpSocket::adopt(SocketHandle socket) {
    if (isOpen())
        CloseSocket();
    // Taken after CloseSocket, which locks the same mutex itself.
    const std::lock_guard lock(mHandleMutex);
    mSocket = socket;
    mBuffer.clear();
    mStart = 0;
    mScanned = 0;
    succeed();
}

void TcpSocket::SendString(const QByteArray& bytes) {
    if (!isOpen()) {
        fail(WsaError::NotConnected);
        return;
    }
    if (const int code = SocketSend(mSocket, bytes.constData(), std::size_t(bytes.size()));
        code != 0) {
        fail(code);
        return;
    }
    succeed();
}

void TcpSocket::SendInteger(qint32 value) {
    // Unsigned, so that negative values shift cleanly. The low byte goes first: 1000 is sent as E8
    // 03 00 00.
    const quint32 v = static_cast<quint32>(value);
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char((v >> 24) & 0xFF)};
    SendString(QByteArray(bytes, 4));
}

bool TcpSocket::fill(int timeoutMs) {
    if (const int code = SocketWaitReadable(mSocket, timeoutMs); code != 0) {
        fail(code);
        return false;
    }
    // Drop what was read already before the buffer grows.
    if (mStart > 0 && mStart >= mBuffer.size() / 2) {
        // Waiting until half the buffer is read spares moving the rest for every short line.
        // mScanned counts from mStart, so it stays right.
        mBuffer.remove(0, mStart);
        mStart = 0;
    }
    const qsizetype old = mBuffer.size();
    mBuffer.resize(old + ReadChunk);
    std::size_t received = 0;
    const int code = SocketReceive(mSocket, mBuffer.data() + old, ReadChunk, received);
    mBuffer.resize(old + qsizetype(received));
    if (received > 0)
        return true;
    // The peer's orderly close ends the conversation as a reset would.
    fail(code != 0 ? code : WsaError::ConnectionReset);
    return false;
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
    if (!isOpen()) {
        fail(WsaError::NotConnected);
        return {};
    }
    for (;;) {
        // Taken anew on each turn, because fill may move the bytes or reallocate the buffer.
        const char* base = mBuffer.constData() + mStart;
        // A line within the cap has its CR LF among the first mMaxLine + 2 bytes.
        const qsizetype size = std::min(buffered(), mMaxLine + 2);
        // A CR at the end of the last scan may pair with an LF that arrived since.
        for (qsizetype from = std::max<qsizetype>(0, mScanned - 1); from + 1 < size;) {
            // The search leaves out the last byte, so base[at + 1] stays within the buffer; a CR
            // there waits for the next fill.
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
        // With a cap of 10, a line of 10 characters ends within 12 bytes and passes, while 12
        // bytes without CR LF fail. All that was buffered is dropped with the line.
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
    // Zero or a negative length succeeds with no bytes, even on a closed socket, since that test
    // comes later.
    if (length < 1) {
        succeed();
        return {};
    }
    if (!isOpen()) {
        fail(WsaError::NotConnected);
        return {};
    }
    QByteArray out;
    const qsizetype take = static_cast<qsizetype>(std::min<qint64>(buffered(), length));
    out.append(mBuffer.constData() + mStart, take);
    consume(take);
    while (out.size() < length) {
        // The time-out applies to each wait, not to the whole block, so a slow but steady sender
        // may take longer in total.
        if (const int code = SocketWaitReadable(mSocket, timeoutMs); code != 0) {
            fail(code);
            return {};
        }
        const qsizetype chunk =
            static_cast<qsizetype>(std::min<qint64>(length - out.size(), BlockChunk));
        // No more is requested than the block still lacks, so the line behind it stays in the
        // socket. Capacity grows with the bytes received, up to length, instead of being reserved
        // at once for the announced size.
        const qsizetype old = out.size();
        if (out.capacity() < old + chunk)
            out.reserve(static_cast<qsizetype>(
                std::min<qint64>(length, std::max<qint64>(old + chunk, 2 * out.capacity()))));
        out.resize(old + chunk);
        std::size_t received = 0;
        const int code = SocketReceive(mSocket, out.data() + old, std::size_t(chunk), received);
        out.resize(old + qsizetype(received));
        // A block is returned whole or not at all: what has arrived so far is discarded with out.
        if (received == 0) {
            fail(code != 0 ? code : WsaError::ConnectionReset);
            return {};
        }
    }
    succeed();
    return out;
}

void TcpSocket::CloseSocket() {
    closeDescriptor();
    // Zeroed before the hook runs, so that the hook can tell a requested close from a failure.
    mLastError = 0;
    if (mHook)
        mHook(HR_SocketClose, QString());
}

QString TcpSocket::peerAddress() const {
    return isOpen() ? QString::fromStdString(SocketPeerAddress(mSocket)) : QString();
}
