#include "recon/AmountText.h"

#include <algorithm>

QString AmountText(qint64 tenThousandths, int decimals, const QLocale& locale,
                   bool groupSeparators) {
    decimals = std::clamp(decimals, 0, 4);
    qint64 drop = 1;
    for (int i = decimals; i < 4; ++i)
        drop *= 10;
    const bool negative = tenThousandths < 0;
    // Unsigned, so that the most negative amount has a magnitude too.
    const quint64 magnitude = negative ? 0 - quint64(tenThousandths) : quint64(tenThousandths);
    const quint64 rounded = (magnitude + quint64(drop) / 2) / quint64(drop);
    quint64 unit = 1;
    for (int i = 0; i < decimals; ++i)
        unit *= 10;
    const quint64 whole = rounded / unit;
    const quint64 fraction = rounded % unit;

    QLocale digits = locale;
    digits.setNumberOptions(groupSeparators ? QLocale::DefaultNumberOptions
                                            : QLocale::OmitGroupSeparator);
    QString text = digits.toString(whole);
    if (decimals > 0)
        text += locale.decimalPoint() + QString::number(fraction).rightJustified(decimals, u'0');
    if (negative && rounded != 0)
        text.prepend(locale.negativeSign());
    return text;
}
