#include "recon/AmountText.h"

#include <algorithm>

QString AmountText(qint64 tenThousandths, int decimals, const QLocale& locale,
                   bool groupSeparators) {
    decimals = std::clamp(decimals, 0, 5);
    // The magnitude as unsigned, so that the most negative count has one too.
    const quint64 magnitude =
        tenThousandths < 0 ? quint64(0) - quint64(tenThousandths) : quint64(tenThousandths);
    quint64 whole = magnitude / 10000;
    quint64 fraction = magnitude % 10000; // in ten-thousandths until scaled below
    if (decimals == 5) {
        fraction *= 10;
    } else {
        quint64 step = 1; // ten-thousandths per unit of the last decimal shown
        for (int d = decimals; d < 4; ++d)
            step *= 10;
        fraction = fraction / step + (fraction % step * 2 >= step ? 1 : 0);
        if (fraction == 10000 / step) {
            ++whole;
            fraction = 0;
        }
    }

    // Groups of three digits, as the display format's "#,##0" asks, whatever sizes the
    // locale's own grouping would pick.
    QString text = QString::number(whole);
    if (groupSeparators)
        for (qsizetype at = text.size() - 3; at > 0; at -= 3)
            text.insert(at, locale.groupSeparator());
    if (decimals > 0)
        text += locale.decimalPoint() + QString::number(fraction).rightJustified(decimals, u'0');
    if (tenThousandths < 0 && (whole != 0 || fraction != 0))
        text.prepend(locale.negativeSign());
    return text;
}
