/*
 * Tries the encodings from the surest sign to the weakest; the ANSI code page is reached only when
 * decoding as UTF-8 reported an error.
 */
#include "platform/TextFile.h"

#include "platform/AnsiCodePage.h"

#include <QStringDecoder>

QString DecodeTextFile(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return utf16.decode(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        return utf8.decode(QByteArrayView(bytes).sliced(3));
    }
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return FromAnsi(bytes);
}
