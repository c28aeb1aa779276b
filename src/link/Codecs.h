#pragma once

#include <QByteArray>
#include <QString>

// Transport text encoding of the wire: Base64 of UTF-8, rearranged. Never fails.
QString EncodeText(const QString& text);
QString DecodeText(const QString& wire);

enum class CompressionLevel { None, Fastest, Default, Maximum };

// zlib packing; a packed text holds one ANSI character per stream byte.
QString CompressText(const QString& text, CompressionLevel level);
// Throws ZelmaError carrying zlib's message on bad data; a stream that ends early is no error.
QString DecompressText(const QString& packed);

// Handshake scramblers; ScrambleText draws from the process-wide random generator.
QString ScrambleText(const QString& text);
QString UnscrambleText(const QString& scrambled);
QString UnscrambleSimple(const QString& scrambled);

// The forward simple form, for the generators and the server peer (the tool itself only
// reveals). Only the low eight bits of each character are carried; the output is printable
// ASCII for a in [scrambler::kSimpleAMin, scrambler::kSimpleAMax].
QString ScrambleSimple(const QString& text, int a);

// Byte-level zlib for the table stream, where blocks are raw received bytes: the same rules
// as CompressText / DecompressText without the per-character conversion.
QByteArray DeflateBytes(const QByteArray& bytes, CompressionLevel level);
QByteArray InflateBytes(const char* data, qsizetype size);
// The same into a buffer kept from call to call, whose storage is reused.
void InflateBytesInto(const char* data, qsizetype size, QByteArray& out);
inline QByteArray InflateBytes(const QByteArray& bytes) {
    return InflateBytes(bytes.constData(), bytes.size());
}

// The steps of the transport encoding, for the server peer and the tests.
// Base64 with CR LF after every 76 characters that end in a complete (unpadded) group.
QByteArray Base64Lines(const QByteArray& bytes);
// Substitution, pair rearrangement, marker, padding replacement and block exchange.
QString Base64ToWire(const QByteArray& base64);
// Undoes Base64ToWire; a text without the marker is returned as received (plain Base64).
QByteArray WireToBase64(const QString& wire);
// Exchange of positions that depends only on the length and is its own inverse.
QString BlockExchange(const QString& text);
