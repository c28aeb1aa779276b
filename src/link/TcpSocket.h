#pragma once

#include "platform/Socket.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

// Reasons of the status hook, numbered as the socket library the tool was designed around.
constexpr int HR_SocketClose = 3;
constexpr int HR_Error = 13;

// A blocking TCP client socket. It never throws: every failure is left in LastError (a
// Windows Sockets code, 0 after success) and reported through the status hook, synchronously,
// inside the failing call. Lines end only at CR LF; bytes after a line stay buffered.
class TcpSocket {
public:
    using StatusHook = std::function<void(int reason, const QString& text)>;

    static constexpr int DefaultTimeoutMs = 180000;
    static constexpr qsizetype DefaultMaxLineLength = 64 * 1024 * 1024;

    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Blocks as long as the system's connect does; IPv4 addresses are tried first. abort()
    // breaks the wait for the resolver and for the connection.
    void Connect(const QString& host, const QString& port);
    // The addresses Connect would try, each "address:port", or the Windows Sockets code of why
    // there are none; abort() breaks the wait for the resolver (Interrupted).
    int Resolve(const QString& host, const QString& port, QStringList& addresses);
    // Takes over a connected socket (an accepted client on the server's side).
    void adopt(SocketHandle socket);

    void SendString(const QByteArray& bytes);
    // Four bytes, least significant first.
    void SendInteger(qint32 value);
    // The bytes before the next CR LF, without it; empty on failure. Each wait for data is
    // limited to timeoutMs and starts again when data arrives.
    QByteArray RecvString(int timeoutMs);
    // Exactly length bytes (nothing for a length below 1); empty on failure. Memory grows with
    // what arrives, never with the announced length.
    QByteArray RecvBufferStr(qint64 length, int timeoutMs);
    void CloseSocket();

    // From another thread: breaks the socket's waits at once. A connect under way gives up, a
    // read or write fails with Interrupted (10004), and so does every call after it until
    // clearAbort(). The descriptor stays the owner's to close.
    void abort();
    // Before a new conversation: the socket connects and reads again.
    void clearAbort() { mAborted = false; }
    bool aborted() const { return mAborted.load(); }

    int LastError() const { return mLastError; }
    bool isOpen() const { return mSocket != InvalidSocket; }
    // "address:port" of the connected peer, empty when closed.
    QString peerAddress() const;

    void setStatusHook(StatusHook hook) { mHook = std::move(hook); }
    // A line longer than this ends the read with 10040 and drops what was buffered.
    void setMaxLineLength(qsizetype bytes) { mMaxLine = bytes; }

private:
    void succeed() { mLastError = 0; }
    void fail(int code);
    // Waits for data and appends it to the buffer; false on time-out, close or error.
    bool fill(int timeoutMs);
    void closeDescriptor();
    qsizetype buffered() const { return mBuffer.size() - mStart; }
    void consume(qsizetype count);

    SocketHandle mSocket = InvalidSocket;
    // Written under the lock, so that abort() never shuts down a descriptor being closed.
    std::mutex mHandleMutex;
    std::atomic<bool> mAborted{false};
    int mLastError = 0;
    QByteArray mBuffer;
    qsizetype mStart = 0;   // first unread byte of mBuffer
    qsizetype mScanned = 0; // bytes after mStart already searched for CR LF
    qsizetype mMaxLine = DefaultMaxLineLength;
    StatusHook mHook;
};
