#pragma once

#include <QDate>
#include <QString>

// Dates cross the wire as day numbers counted from 30 December 1899; a whole day is plain
// digits.
QString DaySerialText(const QDate& date);
