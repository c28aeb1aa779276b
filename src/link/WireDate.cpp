/*
 * Writes a date as its day count: 1 January 1900 gives "2".
 */
#include "link/WireDate.h"

QString DaySerialText(const QDate& date) {
    return QString::number(QDate(1899, 12, 30).daysTo(date));
}
