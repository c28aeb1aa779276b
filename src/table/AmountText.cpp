#include "table/AmountText.h"

#include <algorithm>

qint64 RoundedAmount(qint64 tenThousandths, int decimals) {
    qint64 divisor = 1;
    for (int d = std::clamp(decimals, 0, 4); d < 4; ++d)
        divisor *= 10;
    const qint64 whole = tenThousandths / divisor;
    const qint64 rest = tenThousandths % divisor;
    // Halves away from zero; no sum that overflows.
    if (rest >= divisor - rest)
        return whole + 1;
    if (-rest >= divisor + rest)
        return whole - 1;
    return whole;
}

QString AmountText(qint64 tenThousandths, int decimals, const QLocale& locale,
                   bool groupSeparators) {
    decimals = std::clamp(decimals, 0, 5);
    // Four decimals show the count itself; a fifth is always zero.
    const int shown = std::min(decimals, 4);
    const qint64 rounded = RoundedAmount(tenThousandths, shown);
    // The magnitude as unsigned, so that the most negative count has one too.
    const quint64 magnitude = rounded < 0 ? quint64(0) - quint64(rounded) : quint64(rounded);
    quint64 unit = 1;
    for (int d = 0; d < shown; ++d)
        unit *= 10;
    const quint64 whole = magnitude / unit;
    quint64 fraction = magnitude % unit;
    if (decimals == 5)
        fraction *= 10;

    // Groups of three digits, as the display format's "#,##0" asks, whatever sizes the
    // locale's own grouping would pick.
    QString text = QString::number(whole);
    if (groupSeparators)
        for (qsizetype at = text.size() - 3; at > 0; at -= 3)
            text.insert(at, locale.groupSeparator());
    if (decimals > 0)
        text += locale.decimalPoint() + QString::number(fraction).rightJustified(decimals, u'0');
    if (rounded < 0)
        text.prepend(locale.negativeSign());
    return text;
}
