#pragma once

#include "link/TcpSocket.h"
#include "seams/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The client broke the rules of the conversation or went away; the message is the reason
// that goes into the log, so it must never quote a secret or a token.
class ClientDropped : public ZelmaError {
public:
    using ZelmaError::ZelmaError;
};

// The server's framing, as bytes: a text reply and a block of a table stream.
QByteArray ReplyBytes(const QString& text);
QByteArray TableBlockBytes(const QByteArray& packed, bool last);
// A parameter block as the client sends it (wire text of a packed text) back to its lines.
// Throws ClientDropped when it does not unpack or unpacks to more than maxUnpackedBytes.
QStringList UnpackParameterBlock(const QByteArray& wire, qsizetype maxUnpackedBytes);
// zlib inflate that gives up past maxBytes instead of following the stream wherever it goes.
QByteArray InflateBounded(const QByteArray& packed, qsizetype maxBytes);
// A short, printable rendering of what a client sent, for a log line.
QString QuoteForLog(const QByteArray& bytes);

// One client's connection as the server sees it: every read bounded in size and in waiting
// time; every failure ends the conversation with a ClientDropped.
class PeerChannel {
public:
    PeerChannel(SocketHandle socket, int idleTimeoutMs, int maxLineBytes, int maxBlockBytes);

    const QString& peer() const { return mPeer; }
    // One line without its CR LF.
    QByteArray readLine(const QString& what);
    // The length line and the block after a command word, unpacked into its lines.
    QStringList readParameterBlock(const QString& command);
    // The 4-byte acknowledgement after a table block, least significant byte first.
    qint32 readAcknowledgement();

    void send(const QByteArray& bytes);
    void close() { mSocket.CloseSocket(); }

private:
    [[noreturn]] void dropAfterRead(const QString& what);

    TcpSocket mSocket;
    QString mPeer;
    int mIdleTimeoutMs;
    int mMaxBlockBytes;
};
