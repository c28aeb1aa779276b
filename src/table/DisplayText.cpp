/*
 * Turns stored amounts and dates into display text in the default locale; an amount's format
 * settles just its decimals and its group separators.
 */
#include "table/DisplayText.h"

#include "table/AmountText.h"

#include <QLocale>

QString FormatAmount(Currency value, const QString& format) {
    const int point = format.indexOf(u'.');
    int decimals = 0;
    if (point >= 0)
        for (int i = point + 1; i < format.size() && format[i] == u'0'; ++i)
            ++decimals;
    return AmountText(value.units, decimals, QLocale(), format.contains(u','));
}

QString FormatDate(QDate date) {
    return QLocale().toString(date, QLocale::ShortFormat);
}
