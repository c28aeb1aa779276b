#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>
#include <span>
#include <variant>

// Values in the client library's message buffers, converted without a connection: bytes and the
// numbers that describe them in, a value out, and back for parameters.

// One field of a message as the library lays it out.
struct SqlField {
    QByteArray name;   // the alias, in the connection's bytes
    unsigned type = 0; // SQL_* without the null flag
    int scale = 0;
    // Bytes of the value; for VARYING those after its two-byte length.
    unsigned length = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

using SqlMessage = std::span<const unsigned char>;

// Reading one field of a message. A null reads as 0, empty text or an invalid date; a type that
// does not convert, a value out of range or a field beyond the message throws ZelmaError. Blobs
// are read through the connection, not here.
bool SqlIsNull(const SqlField& field, SqlMessage message);
// The number times 10^-targetScale, exact for integers of any scale; digits dropped round half
// to even. Reads integers, NUMERIC and DECIMAL, floating point, booleans and text that holds an
// integer.
qint64 SqlScaledValue(const SqlField& field, SqlMessage message, int targetScale);
// A DATE, or the day of a TIMESTAMP.
QDate SqlDateValue(const SqlField& field, SqlMessage message);
// CHAR without the blanks that fixed width adds, VARCHAR as stored, both read through the ANSI
// code page; numbers with their scale's decimals, dates and times in ISO form.
QString SqlTextValue(const SqlField& field, SqlMessage message);

// A parameter's value; text is already in the connection's bytes.
using SqlParam = std::variant<std::monostate, qint64, QByteArray, QDate>;

// The SQL type (without the null flag) and length a parameter travels in; the server converts
// it to the column's. None for a null, which takes the statement's own type.
struct SqlParamType {
    unsigned type;
    unsigned length;
};
std::optional<SqlParamType> SqlParamTypeOf(const SqlParam& value);
// Writes the value and its null indicator into a message laid out from SqlParamTypeOf's types.
void SqlWriteParam(const SqlParam& value, const SqlField& field, std::span<unsigned char> message);
