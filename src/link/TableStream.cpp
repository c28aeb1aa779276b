/*
 * Takes the text of a received block apart and reads the numbers in it. The definition and value
 * readers share the caller's position and leave it past the separator, so values can be read on
 * from where the definitions ended. The number readers differ in how they refuse: LeadingInteger
 * gives 0, StrictInteger throws, and ParsePlainNumber and ReadFloat return nothing. SplitLines
 * serves text replies and keeps no position.
 */
#include "link/TableStream.h"

#include "seams/Error.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <string>

namespace {

constexpr char16_t DefinitionEnd = 0x07;
constexpr char16_t Escape = 0x02;
constexpr char16_t ValueEnd = 0x01;

} // namespace

QString NextDefinitionItem(const QString& block, qsizetype& position) {
    const qsizetype end = block.size() - 1;
    const QChar* data = block.constData();
    const qsizetype start = position;
    while (position < end && data[position] != QChar(DefinitionEnd) && data[position] != u'|')
        ++position;
    QString item = start < position ? QString(data + start, position - start) : QString();
    // Moves on even at the end of the block, so further calls there give empty items, which is
    // what ends a caller's loop over the columns.
    ++position;
    return item;
}

QString NextValue(const QString& block, qsizetype& position) {
    const qsizetype end = block.size() - 1;
    const QChar* data = block.constData();
    QString value;
    // Plain runs are copied whole; only escapes break them.
    qsizetype run = position;
    while (position < end) {
        // The character after an escape is stepped over unexamined, so a doubled 0x02 gives one:
        // a, 02, 02, b, 02, 01 reads as a, 02, b.
        if (data[position].unicode() == Escape) {
            value.append(data + run, position - run);
            ++position;
            run = position;
            if (position < end && data[position].unicode() == ValueEnd)
                break;
        }
        ++position;
    }
    // A block's final value ends here: its 0x01 is the last character, outside end, so the loop
    // runs out instead of breaking, and nothing is left to copy.
    if (position >= end) {
        const qsizetype stop = std::min(position, end);
        if (run < stop)
            value.append(data + run, stop - run);
    }
    ++position;
    return value;
}

QStringView NextValueView(const QString& block, qsizetype& position, QString& scratch) {
    const qsizetype end = block.size() - 1;
    const QChar* data = block.constData();
    const qsizetype start = position;
    qsizetype at = position;
    while (at < end && data[at].unicode() != Escape)
        ++at;
    if (at >= end) {
        position = at + 1;
        return QStringView(data + start, std::max<qsizetype>(0, std::min(at, end) - start));
    }
    if (at + 1 < end && data[at + 1].unicode() == ValueEnd) {
        position = at + 2;
        return QStringView(data + start, at - start);
    }
    // The position has not moved yet, so NextValue reads from the value's start. A block's final
    // value also comes this way, because its 0x01 lies outside end.
    scratch = NextValue(block, position);
    return scratch;
}

QChar ClientDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    // The parsers compare a single QChar, so a separator of any other length falls back to the
    // full stop.
    return point.size() == 1 ? point.front() : QChar(u'.');
}

std::optional<PlainNumber> ParsePlainNumber(QStringView text, QChar decimalSeparator) {
    auto digitsFrom = [&text](qsizetype i) {
        qsizetype end = i;
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
            ++end;
        return end;
    };
    PlainNumber n;
    qsizetype i = 0;
    if (!text.isEmpty() && text[0] == u'-') {
        n.negative = true;
        ++i;
    }
    qsizetype end = digitsFrom(i);
    // No progress means no digit. With a comma as separator, "-12,5" gives whole 12 and fraction
    // 5, while ",5" fails here and "12," at the same test below.
    if (end == i)
        return std::nullopt;
    n.whole = text.sliced(i, end - i);
    if (end < text.size() && text[end] == decimalSeparator) {
        i = end + 1;
        end = digitsFrom(i);
        if (end == i)
            return std::nullopt;
        n.fraction = text.sliced(i, end - i);
    }
    if (end != text.size())
        return std::nullopt;
    return n;
}

std::optional<double> ReadFloat(QStringView text, QChar decimalSeparator) {
    const std::optional<PlainNumber> n = ParsePlainNumber(text, decimalSeparator);
    if (!n)
        return std::nullopt;
    // Whole day numbers are what a server sends for dates.
    if (n->fraction.isEmpty() && n->whole.size() <= 15) {
        // Fifteen digits stay below 2^53, so the double returned is exact.
        qint64 value = 0;
        for (const QChar c : n->whole)
            value = value * 10 + (c.unicode() - u'0');
        return double(n->negative ? -value : value);
    }
    // Only a minus, ASCII digits and one separator can be left, so narrowing to char loses
    // nothing. from_chars takes the full stop whatever the locale.
    std::string ascii;
    ascii.reserve(std::size_t(text.size()));
    for (const QChar c : text)
        ascii.push_back(c == decimalSeparator ? '.' : char(c.unicode()));
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

qint32 LeadingInteger(const QString& line) {
    qsizetype i = 0;
    while (i < line.size() && line.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < line.size() && (line.at(i) == u'-' || line.at(i) == u'+')) {
        negative = line.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < line.size() && line.at(i) >= u'0' && line.at(i) <= u'9'; ++i) {
        value = value * 10 + (line.at(i).unicode() - u'0');
        // Tested after each digit, so the 64-bit value cannot overflow. The sign comes later, so
        // -2147483648 gives 0 too.
        if (value > 0x7FFFFFFFLL)
            return 0;
    }
    return static_cast<qint32>(negative ? -value : value);
}

qint32 StrictInteger(const QString& line) {
    qsizetype i = 0;
    bool negative = false;
    if (i < line.size() && (line.at(i) == u'-' || line.at(i) == u'+')) {
        negative = line.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    // Where the digits must begin: an empty line or a lone sign leaves i here, and the test below
    // throws.
    const qsizetype digits = i;
    for (; i < line.size() && line.at(i) >= u'0' && line.at(i) <= u'9'; ++i) {
        value = value * 10 + (line.at(i).unicode() - u'0');
        if (value > 0x7FFFFFFFLL)
            break;
    }
    if (i == digits || i != line.size() || value > 0x7FFFFFFFLL)
        throw ZelmaError(QStringLiteral("'%1' no es un valor entero válido").arg(line));
    return static_cast<qint32>(negative ? -value : value);
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] != u'\r' && data[i] != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one break, but two breaks in a row keep the empty line between them:
        // "a\r\n\nb" gives "a", "" and "b".
        if (data[i] == u'\r' && i + 1 < size && data[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}
