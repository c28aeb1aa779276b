/*
 * Reads field texts into integers, amounts, day serials and booleans, and converts between dates
 * and serials. Integers and amounts go through ParsePlainNumber and are then built digit by digit
 * in 64-bit integers, so no binary fraction can blur them. Date texts give a raw serial, which
 * CheckedDaySerial tests and cuts to a whole day. A text that cannot be read throws a ZelmaError.
 */
#include "table/FieldParsing.h"

#include "link/TableStream.h"
#include "seams/Error.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

const QDate kSerialEpoch(1899, 12, 30);
// Day serials of 0001-01-01 and 9999-12-31: the dates a date field can hold.
constexpr double kMinSerial = -693593;
constexpr double kMaxSerial = 2958465;

[[noreturn]] void throwNotANumber(QStringView text, const char* kind) {
    throw ZelmaError(QStringLiteral("'%1' no es un valor %2 válido")
                         .arg(text.toString(), QString::fromLatin1(kind)));
}

// Digits without their leading zeros (one zero stays for zero itself).
QStringView significant(QStringView digits) {
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.sliced(1);
    return digits;
}

// Makes no overflow check of its own: the callers limit the length first, to 15 digits for amounts
// and 10 for integers.
qint64 digitsValue(QStringView digits) {
    qint64 value = 0;
    for (const QChar c : digits)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

// A plain number's count of ten-thousandths: exact, the fifth decimal on rounded to the nearest,
// halfway cases to even. Empty when it does not fit.
std::optional<qint64> tenThousandths(const PlainNumber& n) {
    const QStringView whole = significant(n.whole);
    // The largest count is 922337203685477.5807.
    if (whole.size() > 15)
        return std::nullopt;
    // At most 15 digits times 10000 stays below 10^19, which an unsigned 64-bit count holds; the
    // limit test at the end then covers the signed range.
    quint64 units = quint64(digitsValue(whole)) * 10000;
    quint64 scale = 1000;
    for (qsizetype i = 0; i < std::min<qsizetype>(n.fraction.size(), 4); ++i, scale /= 10)
        units += quint64(n.fraction[i].unicode() - u'0') * scale;
    if (n.fraction.size() > 4) {
        const QStringView rest = n.fraction.sliced(4);
        const bool pastHalf =
            std::any_of(rest.begin() + 1, rest.end(), [](QChar c) { return c != u'0'; });
        const int first = rest.front().unicode() - u'0';
        // With even units a bare half stays: 0.00005 gives 0 units, while 0.00015 has 1, which is
        // odd, and goes to 2. A later nonzero digit tips the half, so 0.000051 gives 1.
        if (first > 5 || (first == 5 && (pastHalf || units % 2 == 1)))
            ++units;
    }
    const quint64 limit = quint64(std::numeric_limits<qint64>::max());
    if (units > limit)
        return std::nullopt;
    return n.negative ? -qint64(units) : qint64(units);
}

} // namespace

Currency Currency::fromDouble(double value) {
    const double scaled = value * 10000.0;
    // The largest amount a 64-bit count of ten-thousandths can hold.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
        throw ZelmaError(QStringLiteral("Importe fuera de rango"));
    // nearbyint follows the rounding mode in force, by default ties to even: 2.5 units become 2.
    return Currency{qint64(std::nearbyint(scaled))};
}

int ParseIntegerText(QStringView text, QChar decimalPoint) {
    const std::optional<PlainNumber> n = ParsePlainNumber(text, decimalPoint);
    const QStringView whole = n ? significant(n->whole) : QStringView();
    // Ten digits are enough for the largest int, and their value, up to 9999999999, fits the
    // 64-bit one tested below.
    if (!n || !n->fraction.isEmpty() || whole.size() > 10)
        throwNotANumber(text, "entero");
    const qint64 value = n->negative ? -digitsValue(whole) : digitsValue(whole);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throwNotANumber(text, "entero");
    return int(value);
}

Currency ParseCurrencyText(QStringView text, QChar decimalPoint) {
    const std::optional<PlainNumber> n = ParsePlainNumber(text, decimalPoint);
    if (!n)
        throwNotANumber(text, "de punto flotante");
    const std::optional<qint64> units = tenThousandths(*n);
    if (!units)
        throw ZelmaError(QStringLiteral("Importe fuera de rango"));
    return Currency{*units};
}

double ParseDateText(QStringView text, QChar decimalPoint) {
    const std::optional<double> days = ReadFloat(text, decimalPoint);
    if (!days)
        throwNotANumber(text, "de punto flotante");
    return *days;
}

bool ParseBooleanText(QStringView text) {
    // Surrounding spaces and letter case do not count: ' TRUE ' is true.
    const QString t = text.trimmed().toString().toLower();
    if (t == u"true" || t == u"t" || t == u"1")
        return true;
    if (t == u"false" || t == u"f" || t == u"0")
        return false;
    throw ZelmaError(QStringLiteral("'%1' no es un valor lógico válido").arg(text.toString()));
}

QDate DateOfSerial(int serial) {
    return kSerialEpoch.addDays(serial);
}

int SerialOfDate(QDate date) {
    return int(kSerialEpoch.daysTo(date));
}

int CheckedDaySerial(double serialDays) {
    // The upper bound is a whole day past the last serial, so 2958465.75 still passes and is cut
    // to 2958465.
    if (!std::isfinite(serialDays) || serialDays < kMinSerial || serialDays >= kMaxSerial + 1)
        throw ZelmaError(QStringLiteral("'%1' no es una fecha válida").arg(serialDays));
    // A date field keeps whole days: the fraction (the time of day) goes.
    return int(std::trunc(serialDays));
}
