// Values in message buffers laid out by hand as the client library lays them out, converted
// without a connection.
#include "db/SqlValues.h"
#include "platform/AnsiCodePage.h"
#include "seams/Error.h"

#include <QTime>
#include <gtest/gtest.h>
#include <ibase.h>

#include <cstring>
#include <limits>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The two ends of the 64-bit range, where scaling or changing the sign overflows first.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// One field at the start of its own message, its null indicator after the value.
struct Cell {
    SqlField field;
    std::vector<unsigned char> message;
};

// Builds a message holding one field at its start. The size bytes at value are copied in as they
// are, so they must already have the layout of the type and fit in front of the indicator.
Cell MakeCell(unsigned type, int scale, unsigned length, const void* value, size_t size,
              bool null = false) {
    Cell cell;
    cell.field.name = "F";
    cell.field.type = type;
    cell.field.scale = scale;
    cell.field.length = length;
    // The length of a VARCHAR does not count the two-byte size in front of its text, so that is
    // added here.
    const unsigned stored = length + (type == SQL_VARYING ? sizeof(ISC_USHORT) : 0);
    // Rounds up to an even offset for the two-byte indicator: CHAR(5) takes 5 bytes and puts it at
    // 6, VARCHAR(5) takes 7 and puts it at 8.
    cell.field.nullOffset = (stored + 1) / 2 * 2;
    // Bytes that no value covers hold 0xCC instead of zero, so a conversion that reads too far
    // gives a visibly wrong result.
    cell.message.assign(cell.field.nullOffset + sizeof(ISC_SHORT), 0xCC);
    std::memcpy(cell.message.data(), value, size);
    // A null is marked by -1 here alone; the value bytes stay in the message, and readers must not
    // use them.
    const ISC_SHORT indicator = null ? -1 : 0;
    std::memcpy(cell.message.data() + cell.field.nullOffset, &indicator, sizeof indicator);
    return cell;
}

// The field length is the size of T, so T must be the C type that belongs to the SQL type. Callers
// name it explicitly where a plain literal would give another width.
template <typename T> Cell Number(unsigned type, T value, int scale = 0, bool null = false) {
    return MakeCell(type, scale, sizeof value, &value, sizeof value, null);
}

// CHAR(length): the bytes padded with blanks, as the server sends them.
Cell Char(const QByteArray& bytes, unsigned length) {
    QByteArray padded = bytes;
    // The text must not be longer than length, or the count of blanks turns negative.
    padded.append(QByteArray(length - bytes.size(), ' '));
    return MakeCell(SQL_TEXT, 0, length, padded.constData(), length);
}

// VARCHAR(length): the two-byte length, then the bytes.
Cell Varchar(const QByteArray& bytes, unsigned length, bool null = false) {
    QByteArray stored(sizeof(ISC_USHORT), '\0');
    const auto size = static_cast<ISC_USHORT>(bytes.size());
    std::memcpy(stored.data(), &size, sizeof size);
    stored.append(bytes);
    // Passes the bytes in use, not the declared length, so the rest of the field keeps its filler.
    return MakeCell(SQL_VARYING, 0, length, stored.constData(), stored.size(), null);
}

Cell Date(ISC_DATE days) {
    return Number(SQL_TYPE_DATE, days);
}

// The time counts ten-thousandths of a second from midnight; 13:45 is 49500 seconds, or 495000000.
Cell Timestamp(ISC_DATE days, ISC_TIME tenThousandths) {
    const ISC_TIMESTAMP value{days, tenThousandths};
    return Number(SQL_TIMESTAMP, value);
}

constexpr ISC_TIME kSecond = 10000;

// One row of a reading table: what the case shows, the field and the value it reads as.
template <typename Value> struct ReadCase {
    const char* what;
    Cell cell;
    Value expected;
};

TEST(SqlValues, TextOfEveryTypeDropsOnlyTheBlanksThatFixedWidthAdds) {
    // The smallest bigint has no positive counterpart in 64 bits, so text made by changing the
    // sign first would overflow; its row guards that. A value of -5 at scale -2 needs zeros put in
    // to give -0.05, and 5 at scale 2 stands for 500.
    const ReadCase<QString> cases[] = {
        {"char", Char("ab", 6), u"ab"_s},
        {"char with leading blanks", Char("  ab", 6), u"  ab"_s},
        {"char of blanks only", Char("", 3), u""_s},
        {"char in the ANSI code page", Char("A\xE9", 4), u"Aé"_s},
        {"varchar keeps its blanks", Varchar("ab  ", 9), u"ab  "_s},
        {"varchar in the ANSI code page", Varchar("A\xE9\x80\xA0", 5), u"Aé€\u00A0"_s},
        {"varchar of no length", Varchar("", 5), u""_s},
        {"negative numeric", Number<ISC_SHORT>(SQL_SHORT, -5, -2), u"-0.05"_s},
        {"numeric keeps its decimals", Number<ISC_LONG>(SQL_LONG, 12000, -3), u"12.000"_s},
        {"largest bigint", Number<ISC_INT64>(SQL_INT64, kMax), u"9223372036854775807"_s},
        {"smallest scaled bigint", Number<ISC_INT64>(SQL_INT64, kMin, -4),
         u"-922337203685477.5808"_s},
        {"positive scale", Number<ISC_INT64>(SQL_INT64, 5, 2), u"500"_s},
        {"double", Number<double>(SQL_DOUBLE, 0.1), u"0.1"_s},
        {"boolean", Number<unsigned char>(SQL_BOOLEAN, 1), u"True"_s},
        {"date", Date(60369), u"2024-02-29"_s},
        {"timestamp", Timestamp(15018, (13 * 3600 + 45 * 60) * kSecond), u"1899-12-30 13:45:00"_s},
        {"time", Number<ISC_TIME>(SQL_TYPE_TIME, (23 * 3600 + 59 * 60 + 59) * kSecond),
         u"23:59:59"_s},
        {"null varchar", Varchar("x", 5, true), u""_s},
        {"null integer", Number<ISC_LONG>(SQL_LONG, 7, 0, true), u""_s},
    };
    // In the null rows the message holds a real value, x or 7, so an empty result shows that the
    // indicator is looked at before the value.
    for (const auto& c : cases)
        EXPECT_EQ(SqlTextValue(c.cell.field, c.cell.message), c.expected) << c.what;
    // Empty text and null read alike; only the indicator tells them apart.
    const Cell empty = Varchar("", 5);
    const Cell null = Varchar("", 5, true);
    EXPECT_FALSE(SqlIsNull(empty.field, empty.message));
    EXPECT_TRUE(SqlIsNull(null.field, null.message));
}

TEST(SqlValues, NumbersRescaleExactlyAndRoundHalfToEven) {
    struct Case {
        const char* what;
        Cell cell;
        // The power of ten that the result counts in: 123456 at scale -2 is 1234.56, and at target
        // -4 it becomes 12345600.
        int targetScale;
        std::optional<qint64> value; // none: refused
    };
    // Going to a coarser scale rounds: 123445 at -5 is 12344.5 units of -4 and gives 12344, and
    // -125 at -1 is -12.5 and gives -12. Going to a finer scale multiplies, which the largest
    // bigint cannot bear, so it is refused. The smallest one at an unchanged scale needs no
    // arithmetic and passes.
    const Case cases[] = {
        {"numeric(15,2) to ten-thousandths", Number<ISC_INT64>(SQL_INT64, 123456, -2), -4,
         12345600},
        {"negative cent", Number<ISC_SHORT>(SQL_SHORT, -1, -2), -4, -100},
        {"negative integer numeric", Number<ISC_LONG>(SQL_LONG, -12345, -3), -4, -123450},
        {"half down to even", Number<ISC_INT64>(SQL_INT64, 123445, -5), -4, 12344},
        {"half up to even", Number<ISC_INT64>(SQL_INT64, 123455, -5), -4, 12346},
        {"negative half to even", Number<ISC_INT64>(SQL_INT64, -123445, -5), -4, -12344},
        {"negative half away", Number<ISC_INT64>(SQL_INT64, -123455, -5), -4, -12346},
        {"above half", Number<ISC_INT64>(SQL_INT64, 2000051, -6), -4, 20001},
        {"far below the unit", Number<ISC_INT64>(SQL_INT64, 49999, -9), -4, 0},
        {"negative numeric to an integer", Number<ISC_LONG>(SQL_LONG, -125, -1), 0, -12},
        {"largest bigint", Number<ISC_INT64>(SQL_INT64, kMax), 0, kMax},
        {"smallest bigint", Number<ISC_INT64>(SQL_INT64, kMin), 0, kMin},
        {"largest bigint to ten-thousandths", Number<ISC_INT64>(SQL_INT64, kMax), -4, {}},
        {"smallest scaled bigint keeps its digits", Number<ISC_INT64>(SQL_INT64, kMin, -4), -4,
         kMin},
        {"double", Number<double>(SQL_DOUBLE, 0.125), -4, 1250},
        {"float half to even", Number<float>(SQL_FLOAT, 2.5f), 0, 2},
        {"double out of range", Number<double>(SQL_DOUBLE, 1e300), 0, {}},
        {"boolean", Number<unsigned char>(SQL_BOOLEAN, 1), -4, 10000},
        {"text holding an integer", Char(" 42", 5), 0, 42},
        {"text holding a negative integer", Varchar("-7", 5), -2, -700},
        {"text that is no integer", Varchar("4.5", 5), 0, {}},
        {"date", Date(60369), 0, {}},
        {"null", Number<ISC_INT64>(SQL_INT64, 99, -2, true), -4, 0},
    };
    for (const Case& c : cases) {
        // Tests whether a value is expected at all, not whether it is nonzero, so the rows
        // expecting 0 are still compared.
        if (c.value)
            EXPECT_EQ(SqlScaledValue(c.cell.field, c.cell.message, c.targetScale), *c.value)
                << c.what;
        else
            EXPECT_THROW(SqlScaledValue(c.cell.field, c.cell.message, c.targetScale), ZelmaError)
                << c.what;
    }
}

TEST(SqlValues, DatesCountDaysFromTheSeventeenthOfNovember1858) {
    // The first and last day are the limits of years 1 to 9999. The timestamp is one
    // ten-thousandth of a second before midnight and must still give its own day.
    const ReadCase<QDate> cases[] = {
        {"day zero", Date(0), QDate(1858, 11, 17)},
        {"the day before", Date(-1), QDate(1858, 11, 16)},
        {"first day", Date(-678575), QDate(1, 1, 1)},
        {"last day", Date(2973483), QDate(9999, 12, 31)},
        {"leap day", Date(60369), QDate(2024, 2, 29)},
        {"timestamp just before midnight", Timestamp(51544, 86399 * kSecond + 9999),
         QDate(2000, 1, 1)},
        {"null", Number<ISC_DATE>(SQL_TYPE_DATE, 60369, 0, true), QDate()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SqlDateValue(c.cell.field, c.cell.message), c.expected) << c.what;
    const Cell number = Number<ISC_SHORT>(SQL_SHORT, 3);
    EXPECT_THROW(SqlDateValue(number.field, number.message), ZelmaError);
    const Cell text = Varchar("2024-01-01", 10);
    // Text is refused even when it spells a date; a text holding an integer, in contrast, is
    // accepted by SqlScaledValue.
    EXPECT_THROW(SqlDateValue(text.field, text.message), ZelmaError);
}

TEST(SqlValues, ParametersWrittenReadBackUnchanged) {
    // The longest text a parameter takes; one byte more is refused at the end of this test.
    const QByteArray longest(32765, 'x');
    // The text ending in blanks comes back whole only if parameters travel as VARCHAR, since
    // reading a CHAR would strip them.
    const SqlParam values[] = {
        qint64(0),
        kMax,
        kMin,
        QByteArray(),
        QByteArray("ab  "),
        QByteArray("A\xE9\x80"),
        longest,
        QDate(1, 1, 1),
        QDate(1858, 11, 16),
        QDate(9999, 12, 31),
        std::monostate{},
    };
    for (const SqlParam& value : values) {
        SCOPED_TRACE(value.index());
        const std::optional<SqlParamType> type = SqlParamTypeOf(value);
        // A null has no type of its own, so it is the one value for which SqlParamTypeOf returns
        // nothing.
        ASSERT_EQ(type.has_value(), !std::holds_alternative<std::monostate>(value));
        // A null travels in the statement's own type; any will do here.
        SqlField field;
        field.type = type ? type->type : SQL_LONG;
        field.length = type ? type->length : sizeof(ISC_LONG);
        field.offset = 2; // after another field's indicator
        // The indicator comes first and the value after it, the reverse of MakeCell, so both
        // offsets of the field have to be respected.
        field.nullOffset = 0;
        // Room for the indicator, the value and the two-byte size of a VARCHAR; with other types
        // the last two bytes go unused.
        std::vector<unsigned char> message(2 + field.length + sizeof(ISC_USHORT), 0xCC);
        SqlWriteParam(value, field, message);
        EXPECT_EQ(SqlIsNull(field, message), !type);
        if (const auto* number = std::get_if<qint64>(&value)) {
            EXPECT_EQ(SqlScaledValue(field, message, 0), *number);
        } else if (const auto* text = std::get_if<QByteArray>(&value)) {
            // The parameter holds ANSI bytes while reading gives Unicode text, so the expected
            // side is converted too.
            EXPECT_EQ(SqlTextValue(field, message), FromAnsi(*text));
        } else if (const auto* date = std::get_if<QDate>(&value)) {
            EXPECT_EQ(SqlDateValue(field, message), *date);
        }
    }
    // The length is checked when the type is chosen, before any message is laid out.
    EXPECT_THROW(SqlParamTypeOf(longest + 'x'), ZelmaError);
}

TEST(SqlValues, NothingIsReadOrWrittenOutsideTheMessage) {
    Cell cell = Number<ISC_INT64>(SQL_INT64, 1);
    SqlField beyond = cell.field;
    // The message has 10 bytes, 8 for the value and 2 for the indicator. From offset 6 only four
    // are left for an eight-byte value.
    beyond.offset = static_cast<unsigned>(cell.message.size()) - 4;
    EXPECT_THROW(SqlScaledValue(beyond, cell.message, 0), ZelmaError);
    SqlField indicatorBeyond = cell.field;
    // Offset 9 leaves one byte for the two-byte indicator, the smallest possible overrun.
    indicatorBeyond.nullOffset = static_cast<unsigned>(cell.message.size()) - 1;
    EXPECT_THROW(SqlIsNull(indicatorBeyond, cell.message), ZelmaError);
    EXPECT_THROW(SqlWriteParam(qint64(1), beyond, cell.message), ZelmaError);
    // A text longer than the field laid out for it.
    SqlField narrow = Varchar("", 3).field;
    // The buffer is far larger than needed, so it must be the field length of 3 that refuses the
    // four bytes.
    std::vector<unsigned char> room(64, 0);
    EXPECT_THROW(SqlWriteParam(QByteArray("abcd"), narrow, room), ZelmaError);
    // A length in front of a VARCHAR that claims more than the field holds reads the field only.
    Cell varchar = Varchar("abc", 3);
    const ISC_USHORT claimed = 60000;
    // Overwrites the true size of 3 in front of the text; the reader has to limit it to the field
    // length.
    std::memcpy(varchar.message.data(), &claimed, sizeof claimed);
    EXPECT_EQ(SqlTextValue(varchar.field, varchar.message), u"abc"_s);
    // A type narrower than its value's bytes is refused rather than read past.
    Cell narrowDouble = Number<ISC_SHORT>(SQL_SHORT, 1);
    // The field is two bytes long and its message four, while a double needs eight.
    narrowDouble.field.type = SQL_DOUBLE;
    EXPECT_THROW(SqlScaledValue(narrowDouble.field, narrowDouble.message, 0), ZelmaError);
}

} // namespace
