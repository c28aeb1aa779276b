#include "platform/AnsiCodePage.h"

#include <array>
#include <cstring>

namespace {

// 0x80..0x9F of Windows-1252; the unassigned positions keep their own value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QChar AnsiToChar(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kHighControls[byte - 0x80]);
    return QChar(char16_t(byte));
}

unsigned char CharToAnsi(QChar ch) {
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u < 0x100))
        return static_cast<unsigned char>(u);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == u)
            return static_cast<unsigned char>(0x80 + i);
    return '?';
}

void FromAnsiInto(const char* data, qsizetype size, QString& text) {
    // Table blocks run to megabytes: the bytes are widened in one plain loop, which the
    // compiler vectorises, and only the 0x80-0x9F row, which the code page maps elsewhere, is
    // put right afterwards. A string that already has the room keeps its storage.
    text.resize(size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    unsigned char high = 0;
    for (qsizetype i = 0; i < size; ++i) {
        out[i] = bytes[i];
        high |= bytes[i];
    }
    if (high & 0x80) {
        for (qsizetype i = 0; i < size; ++i)
            if ((bytes[i] & 0xE0) == 0x80)
                out[i] = AnsiToChar(bytes[i]).unicode();
    }
}

QString FromAnsi(const char* data, qsizetype size) {
    QString text;
    FromAnsiInto(data, size, text);
    return text;
}

QString FromAnsi(const QByteArray& bytes) {
    return FromAnsi(bytes.constData(), bytes.size());
}

QByteArray ToAnsi(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    const QChar* in = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(CharToAnsi(in[i]));
    return bytes;
}
