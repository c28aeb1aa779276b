#pragma once

#include "table/FieldDef.h"

#include <QChar>
#include <QDate>
#include <QStringView>

// A field's own reading of a text, as a table sink receives its values: numbers only as plain
// numbers with the client's decimal separator, nothing that could be read as another number.
// A text that the field cannot read throws, in the words of the table's errors.
int ParseIntegerText(QStringView text, QChar decimalPoint);
Currency ParseCurrencyText(QStringView text, QChar decimalPoint); // exact, ties to even
double ParseDateText(QStringView text, QChar decimalPoint);       // a day serial
bool ParseBooleanText(QStringView text);

// Dates are kept as day serials counted from 1899-12-30.
QDate DateOfSerial(int serial);
int SerialOfDate(QDate date);
// The whole day of a serial; throws when no date field can hold it.
int CheckedDaySerial(double serialDays);
