#pragma once

#include <QLocale>
#include <QString>

// An amount kept in ten-thousandths as text with the given number of decimals (0 to 4),
// rounded exactly, half away from zero, in the locale's digits and separators.
QString AmountText(qint64 tenThousandths, int decimals, const QLocale& locale,
                   bool groupSeparators);
