/*
 * Converts single fields of a client library message into numbers, dates and text, and writes
 * parameter values back into such a message. A reader tests the null indicator first, then fetches
 * the bytes through a bounds check and chooses the conversion by SQL type. Integers share one
 * decimal rescaling step and floating point one rounding step. No state is kept between calls:
 * what a conversion needs arrives in the SqlField and the message. For parameters, SqlParamTypeOf
 * comes first, to describe the layout, and SqlWriteParam then fills it.
 */
#include "db/SqlValues.h"

#include "platform/AnsiCodePage.h"
#include "seams/Error.h"

#include <QTime>
#include <QtNumeric>
#include <ibase.h>

#include <cmath>
#include <cstring>

namespace {

// Firebird counts dates in days from 17 November 1858.
const QDate kDateBase(1858, 11, 17);
// The longest text a VARCHAR parameter holds.
constexpr qsizetype kMaxParamText = 32765;

[[noreturn]] void conversionError(const QString& what) {
    throw ZelmaError(QStringLiteral("No es posible convertir %1").arg(what));
}

[[noreturn]] void typeError(const SqlField& field, const char* target) {
    conversionError(
        QStringLiteral("el campo %1 a %2").arg(FromAnsi(field.name), QLatin1StringView(target)));
}

// The bytes from offset on, when size of them lie inside the message.
template <typename Byte>
Byte* bytesAt(std::span<Byte> message, unsigned offset, size_t size, const SqlField& field) {
    // Compares size with what remains after offset instead of adding the two, so a huge offset
    // cannot wrap round and pass. In a 10-byte message, offset 8 with size 4 is refused because 4
    // > 2.
    if (offset > message.size() || size > message.size() - offset)
        conversionError(
            QStringLiteral("el campo %1: queda fuera del mensaje").arg(FromAnsi(field.name)));
    return message.data() + offset;
}

// The bytes of the field's value: its length, and the length in front of a VARYING.
size_t storedSize(const SqlField& field) {
    return field.length + (field.type == SQL_VARYING ? sizeof(ISC_USHORT) : 0);
}

const unsigned char* valueBytes(const SqlField& field, SqlMessage message) {
    return bytesAt(message, field.offset, storedSize(field), field);
}

template <typename T> T readAs(const SqlField& field, const unsigned char* p) {
    // Callers have checked only storedSize bytes against the message, so a T wider than that would
    // read into the next field or past the end.
    if (sizeof(T) > storedSize(field))
        typeError(field, "un valor de su tamaño");
    T value;
    // A byte copy works whatever the alignment of p, which a cast to T* would not.
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The exponent must not pass 18, since 10^19 does not fit in a qint64; rescale tests its shift
// before each call. Zero or less gives 1.
qint64 powerOfTen(int exponent) {
    qint64 result = 1;
    while (exponent-- > 0)
        result *= 10;
    return result;
}

// value * 10^(from - to) exactly; digits dropped round half to even.
qint64 rescale(qint64 value, int from, int to) {
    if (from == to)
        return value;
    if (from > to) {
        const int shift = from - to;
        qint64 result;
        // The shift is tested first, so powerOfTen is called only within its range. Going from
        // scale -2 to -4, 1234 (12.34) becomes 1234 * 100 = 123400.
        if (shift > 18 || qMulOverflow(value, powerOfTen(shift), &result))
            conversionError(QStringLiteral("un número fuera de rango"));
        return result;
    }
    const int shift = to - from;
    if (shift > 18)
        return 0;
    const qint64 divisor = powerOfTen(shift);
    qint64 quotient = value / divisor;
    const qint64 remainder = value % divisor;
    // The remainder is below 10^18 in magnitude, so doubling it cannot overflow.
    const qint64 twice = (remainder < 0 ? -remainder : remainder) * 2;
    // The sign comes from value because the quotient may already be 0: -7 over 10 gives quotient 0
    // and remainder -7, and has to round to -1.
    const qint64 sign = value < 0 ? -1 : 1;
    // An exact half moves only an odd quotient. From scale -5 to -4, 12345 stays at 1234, while
    // 12355 goes from 1235 to 1236.
    if (twice > divisor || (twice == divisor && (quotient % 2) != 0))
        quotient += sign;
    return quotient;
}

qint64 roundDouble(double value) {
    // Under the default rounding mode nearbyint takes halves to even, as rescale does: 2.5 gives 2
    // and 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    // The limits lie just inside the range of qint64, because casting a NaN, an infinity or a
    // double beyond that range is undefined.
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
        conversionError(QStringLiteral("un número fuera de rango"));
    return static_cast<qint64>(rounded);
}

QString scaledText(qint64 value, int scale) {
    if (scale >= 0)
        return QString::number(value) + QString(scale, u'0');
    const bool negative = value < 0;
    // Digits of the magnitude, computed without negating the smallest value.
    QString digits = QString::number(value).remove(u'-');
    const int decimals = -scale;
    // Pads with zeros so that a digit is left in front of the point. For -5 with scale -2, "5"
    // becomes "005", then "0.05", and the sign taken off above returns as "-0.05".
    if (digits.size() <= decimals)
        digits = QString(decimals - digits.size() + 1, u'0') + digits;
    digits.insert(digits.size() - decimals, u'.');
    return negative ? u'-' + digits : digits;
}

QString timeText(ISC_TIME time) {
    // The library counts tenths of milliseconds.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(time / 10)).toString(Qt::ISODate);
}

} // namespace

bool SqlIsNull(const SqlField& field, SqlMessage message) {
    ISC_SHORT indicator;
    // The indicator lies at its own offset, apart from the value, so it gets its own bounds check.
    // Any value but zero counts as null.
    std::memcpy(&indicator, bytesAt(message, field.nullOffset, sizeof indicator, field),
                sizeof indicator);
    return indicator != 0;
}

qint64 SqlScaledValue(const SqlField& field, SqlMessage message, int targetScale) {
    if (SqlIsNull(field, message))
        return 0;
    const unsigned char* p = valueBytes(field, message);
    switch (field.type) {
    case SQL_SHORT:
        return rescale(readAs<ISC_SHORT>(field, p), field.scale, targetScale);
    case SQL_LONG:
        return rescale(readAs<ISC_LONG>(field, p), field.scale, targetScale);
    case SQL_INT64:
        return rescale(readAs<ISC_INT64>(field, p), field.scale, targetScale);
    case SQL_FLOAT:
        // Floating point carries no scale of its own, so only the target counts: 1.5 with
        // targetScale -4 is 1.5 * 10000 = 15000.
        return roundDouble(readAs<float>(field, p) * std::pow(10.0, -targetScale));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return roundDouble(readAs<double>(field, p) * std::pow(10.0, -targetScale));
    case SQL_BOOLEAN:
        return rescale(readAs<unsigned char>(field, p) ? 1 : 0, 0, targetScale);
    case SQL_TEXT:
    case SQL_VARYING: {
        // Trimmed on both sides, since SqlTextValue drops only the trailing blanks of a CHAR. Text
        // that is empty or has decimals, such as "12.5", fails the integer parse and throws.
        const QString text = SqlTextValue(field, message).trimmed();
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (!ok)
            throw ZelmaError(QStringLiteral("'%1' no es un valor entero válido").arg(text));
        return rescale(value, 0, targetScale);
    }
    default:
        typeError(field, "número");
    }
}

QDate SqlDateValue(const SqlField& field, SqlMessage message) {
    if (SqlIsNull(field, message))
        return {};
    switch (field.type) {
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
        // An ISC_TIMESTAMP begins with its date, so reading an ISC_DATE from the front serves both
        // types. Day 0 is the base date itself.
        return kDateBase.addDays(readAs<ISC_DATE>(field, valueBytes(field, message)));
    default:
        typeError(field, "fecha");
    }
}

QString SqlTextValue(const SqlField& field, SqlMessage message) {
    if (SqlIsNull(field, message))
        return {};
    const unsigned char* p = valueBytes(field, message);
    switch (field.type) {
    case SQL_TEXT: {
        const auto* chars = reinterpret_cast<const char*>(p);
        // Only blanks at the end go; leading ones stay, and a field of nothing but blanks gives
        // empty text.
        qsizetype length = field.length;
        while (length > 0 && chars[length - 1] == ' ')
            --length;
        return FromAnsi(chars, length);
    }
    case SQL_VARYING: {
        // The length in front never reaches past the field's room.
        const auto length = std::min<unsigned>(readAs<ISC_USHORT>(field, p), field.length);
        return FromAnsi(reinterpret_cast<const char*>(p) + sizeof(ISC_USHORT), length);
    }
    case SQL_SHORT:
        return scaledText(readAs<ISC_SHORT>(field, p), field.scale);
    case SQL_LONG:
        return scaledText(readAs<ISC_LONG>(field, p), field.scale);
    case SQL_INT64:
        return scaledText(readAs<ISC_INT64>(field, p), field.scale);
    case SQL_FLOAT:
        return QString::number(readAs<float>(field, p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        // Fifteen significant digits hide the binary tail of a double, so 0.1 reads as "0.1".
        return QString::number(readAs<double>(field, p), 'g', 15);
    case SQL_BOOLEAN:
        return readAs<unsigned char>(field, p) ? QStringLiteral("True") : QStringLiteral("False");
    case SQL_TYPE_DATE:
        return SqlDateValue(field, message).toString(Qt::ISODate);
    case SQL_TIMESTAMP:
        return SqlDateValue(field, message).toString(Qt::ISODate) + u' ' +
               timeText(readAs<ISC_TIMESTAMP>(field, p).timestamp_time);
    case SQL_TYPE_TIME:
        return timeText(readAs<ISC_TIME>(field, p));
    default:
        typeError(field, "texto");
    }
}

// Decides from the value alone, without the column. The text limit is enforced here, before a
// message is laid out.
std::optional<SqlParamType> SqlParamTypeOf(const SqlParam& value) {
    if (std::holds_alternative<qint64>(value))
        return SqlParamType{SQL_INT64, sizeof(ISC_INT64)};
    if (const auto* text = std::get_if<QByteArray>(&value)) {
        if (text->size() > kMaxParamText)
            throw ZelmaError(QStringLiteral("Texto demasiado largo para un parámetro"));
        // The library refuses a VARCHAR of no length.
        return SqlParamType{SQL_VARYING, static_cast<unsigned>(qMax<qsizetype>(1, text->size()))};
    }
    if (std::holds_alternative<QDate>(value))
        return SqlParamType{SQL_TYPE_DATE, sizeof(ISC_DATE)};
    return std::nullopt;
}

void SqlWriteParam(const SqlParam& value, const SqlField& field, std::span<unsigned char> message) {
    const ISC_SHORT isNull = std::holds_alternative<std::monostate>(value) ? -1 : 0;
    // The indicator is written for every value, so a reused message does not keep an old null. For
    // a null nothing more is written, and the value bytes stay as they were.
    std::memcpy(bytesAt(message, field.nullOffset, sizeof isNull, field), &isNull, sizeof isNull);
    if (const auto* number = std::get_if<qint64>(&value)) {
        const ISC_INT64 stored = *number;
        std::memcpy(bytesAt(message, field.offset, sizeof stored, field), &stored, sizeof stored);
    } else if (const auto* text = std::get_if<QByteArray>(&value)) {
        // Checked again against the field itself, because the message may have been laid out for a
        // shorter text.
        if (text->size() > field.length)
            throw ZelmaError(QStringLiteral("Texto demasiado largo para un parámetro"));
        // A layout made from SqlParamTypeOf allows at most 32765 bytes, which fits the two-byte
        // length.
        const auto length = static_cast<ISC_USHORT>(text->size());
        unsigned char* target = bytesAt(message, field.offset, sizeof length + length, field);
        std::memcpy(target, &length, sizeof length);
        std::memcpy(target + sizeof length, text->constData(), length);
    } else if (const auto* date = std::get_if<QDate>(&value)) {
        const auto days = static_cast<ISC_DATE>(kDateBase.daysTo(*date));
        std::memcpy(bytesAt(message, field.offset, sizeof days, field), &days, sizeof days);
    }
}
