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
