#pragma once

#include <QLocale>
#include <QString>

// An amount held as a count of ten-thousandths, written with exactly `decimals` decimals (0 to
// 5), rounded half away from zero on the exact count: ASCII digits, the locale's decimal point
// and minus sign, and when groupSeparators is set its group separator between every three
// digits of the whole part. An amount that rounds to zero carries no sign.
QString AmountText(qint64 tenThousandths, int decimals, const QLocale& locale,
                   bool groupSeparators);

// The count rounded, half away from zero, to whole units of the last of `decimals` decimals
// (0 to 4; more show the count itself), exactly for every count.
qint64 RoundedAmount(qint64 tenThousandths, int decimals);
