#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Pieces of the wire's text shapes. Positions are 0-based; a block's last character is never
// taken into an item, because the sender always ends a block with a separator.

// Next column definition item, ended by 0x07 or "|"; the position moves past the separator.
QString NextDefinitionItem(const QString& block, qsizetype& position);
// Next value, ended by 0x02 0x01 (0x02 before any other character stands for that character);
// the position moves past the end mark.
QString NextValue(const QString& block, qsizetype& position);
// The same, as a view into the block where the value holds no escape (the usual case), else
// into scratch; valid until the block or scratch changes.
QStringView NextValueView(const QString& block, qsizetype& position, QString& scratch);
// The client's decimal separator: that of its number format (the user's regional settings).
QChar ClientDecimalSeparator();
// A number as the values of a table stream carry it: an optional "-", ASCII digits, and
// optionally the decimal separator followed by more digits. Nothing else is a number here: a
// group separator or the other separator would make it another number than the one meant.
struct PlainNumber {
    bool negative = false;
    QStringView whole;    // the digits before the separator, at least one
    QStringView fraction; // the digits after it, empty when there is no separator
};
std::optional<PlainNumber> ParsePlainNumber(QStringView text, QChar decimalSeparator);
// A plain number as a floating-point value (day numbers of dates); empty when the text is not
// one.
std::optional<double> ReadFloat(QStringView text, QChar decimalSeparator);
// The single character 0x03 stands for a null value.
inline bool IsNullValue(QStringView value) {
    return value.size() == 1 && value.at(0).unicode() == 0x03;
}

// The whole number at the start of a length line (after blanks and a sign), 0 when there is
// none or it does not fit 32 bits.
qint32 LeadingInteger(const QString& line);
// The whole line as a decimal integer; throws ZelmaError when it is not one.
qint32 StrictInteger(const QString& line);

// Lines of a text split at CR, LF or CR LF; a final line break gives no empty last line.
QStringList SplitLines(const QString& text);
