/*
 * Frames what the server sends and turns what a client sends back into lines and numbers, within
 * limits on size and waiting time. An incoming block passes from its length line through the size
 * check, the receive, text decoding and inflating to a list of lines. The socket's last error is
 * examined after each receive or send, and a failure becomes a ClientDropped that carries the
 * reason. The channel does not track where the conversation stands, so the caller must make the
 * reads in the order the client sends.
 */
#include "PeerChannel.h"

#include "link/Codecs.h"
#include "link/TableStream.h"
#include "platform/AnsiCodePage.h"

#include <zlib.h>

// The length is taken after compressing, encoding and converting to ANSI, so it counts wire bytes
// and not characters of the text.
QByteArray ReplyBytes(const QString& text) {
    const QByteArray wire = ToAnsi(EncodeText(CompressText(text, CompressionLevel::Maximum)));
    return QByteArrayLiteral("MSG\r\n") + QByteArray::number(wire.size()) + "\r\n" + wire;
}

// The length leaves out the marker: three packed bytes with more blocks to come go out as "3", CR
// LF, the bytes, "CC", CR LF.
QByteArray TableBlockBytes(const QByteArray& packed, bool last) {
    return QByteArray::number(packed.size()) + "\r\n" + packed + (last ? "FF\r\n" : "CC\r\n");
}

QByteArray InflateBounded(const QByteArray& packed, qsizetype maxBytes) {
    z_stream zs{};
    if (inflateInit2(&zs, 15) != Z_OK)
        throw ClientDropped(QStringLiteral("zlib could not start"));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    zs.avail_in = uInt(packed.size());
    QByteArray out;
    char chunk[16384];
    int rc = Z_OK;
    // A full chunk can mean that zlib still holds output although all input is consumed, so the
    // loop also goes on while avail_out is 0.
    do {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR is not in this list: it only says that no progress is possible, which is how
        // a truncated or empty input ends.
        if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
            const QString message = QString::fromLatin1(
                zs.msg ? zs.msg : zError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
            inflateEnd(&zs);
            throw ClientDropped(QStringLiteral("the block does not unpack: %1").arg(message));
        }
        const qsizetype produced = qsizetype(sizeof chunk - zs.avail_out);
        // Checked before the append, so out never grows past maxBytes; the surplus is at most one
        // chunk.
        if (out.size() + produced > maxBytes) {
            inflateEnd(&zs);
            throw ClientDropped(
                QStringLiteral("the block unpacks to more than %1 bytes").arg(maxBytes));
        }
        out.append(chunk, produced);
        // A stream that simply ends early gives what it holds, as on the client's side.
    } while (rc != Z_STREAM_END && rc != Z_BUF_ERROR && (zs.avail_in > 0 || zs.avail_out == 0));
    inflateEnd(&zs);
    return out;
}

QStringList UnpackParameterBlock(const QByteArray& wire, qsizetype maxUnpackedBytes) {
    // Undoes the steps of ReplyBytes in reverse order, up to the inflating; the limit then counts
    // unpacked bytes, not characters.
    const QByteArray packed = ToAnsi(DecodeText(FromAnsi(wire)));
    return SplitLines(FromAnsi(InflateBounded(packed, maxUnpackedBytes)));
}

QString QuoteForLog(const QByteArray& bytes) {
    constexpr qsizetype shown = 40;
    QString text;
    for (qsizetype i = 0; i < bytes.size() && i < shown; ++i) {
        // Unsigned, so that byte 0xE9 is written as \xe9 and not as a negative number.
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F)
            text += QLatin1Char(char(b));
        else
            text += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    if (bytes.size() > shown)
        text += QStringLiteral("... (%1 bytes)").arg(bytes.size());
    return QLatin1Char('"') + text + QLatin1Char('"');
}

PeerChannel::PeerChannel(SocketHandle socket, int idleTimeoutMs, int maxLineBytes,
                         int maxBlockBytes)
    : mIdleTimeoutMs(idleTimeoutMs), mMaxBlockBytes(maxBlockBytes) {
    mSocket.adopt(socket);
    mSocket.setMaxLineLength(maxLineBytes);
    mPeer = mSocket.peerAddress();
}

// Must directly follow the failed read, because the reason is taken from the socket's last error.
void PeerChannel::dropAfterRead(const QString& what) {
    const int code = mSocket.LastError();
    QString reason;
    if (code == WsaError::TimedOut)
        reason = QStringLiteral("idle time-out while waiting for %1").arg(what);
    else if (code == WsaError::ConnectionReset)
        reason = QStringLiteral("connection closed by the client while waiting for %1").arg(what);
    else if (code == WsaError::MessageTooLong)
        reason = QStringLiteral("line too long while waiting for %1").arg(what);
    else
        reason = QStringLiteral("socket error %1 while waiting for %2").arg(code).arg(what);
    throw ClientDropped(reason);
}

QByteArray PeerChannel::readLine(const QString& what) {
    QByteArray line = mSocket.RecvString(mIdleTimeoutMs);
    if (mSocket.LastError() != 0)
        dropAfterRead(what);
    return line;
}

QStringList PeerChannel::readParameterBlock(const QString& command) {
    const QByteArray lengthLine = readLine(QStringLiteral("the length line of %1").arg(command));
    // Nine digits reach 999999999 at most, which fits an int, so toInt cannot overflow. The digit
    // check also refuses signs and spaces.
    bool ok = !lengthLine.isEmpty() && lengthLine.size() <= 9;
    for (const char c : lengthLine)
        ok = ok && c >= '0' && c <= '9';
    const int length = ok ? lengthLine.toInt() : 0;
    if (!ok)
        throw ClientDropped(QStringLiteral("malformed length line %1 after %2")
                                .arg(QuoteForLog(lengthLine), command));
    if (length < 1 || length > mMaxBlockBytes)
        throw ClientDropped(QStringLiteral("announced block of %1 bytes after %2 (at most %3)")
                                .arg(length)
                                .arg(command)
                                .arg(mMaxBlockBytes));
    const QByteArray wire = mSocket.RecvBufferStr(length, mIdleTimeoutMs);
    if (mSocket.LastError() != 0 || wire.size() != length)
        dropAfterRead(QStringLiteral("the parameter block of %1").arg(command));
    try {
        return UnpackParameterBlock(wire, mMaxBlockBytes);
    } catch (const ClientDropped& e) {
        // Thrown again with the command's name in front, as the unpacking does not know which
        // block it was given.
        throw ClientDropped(QStringLiteral("parameter block of %1: %2").arg(command, e.message()));
    }
}

qint32 PeerChannel::readAcknowledgement() {
    const QByteArray bytes = mSocket.RecvBufferStr(4, mIdleTimeoutMs);
    if (mSocket.LastError() != 0 || bytes.size() != 4)
        dropAfterRead(QStringLiteral("the acknowledgement of a table block"));
    // Going from the last byte to the first puts byte 0 lowest: 01 02 00 00 gives 513, and four FF
    // bytes give -1.
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<qint32>(value);
}

void PeerChannel::send(const QByteArray& bytes) {
    mSocket.SendString(bytes);
    if (mSocket.LastError() != 0)
        throw ClientDropped(QStringLiteral("sending to the client failed (socket error %1)")
                                .arg(mSocket.LastError()));
}
