#pragma once

#include "table/FieldDef.h"

#include <QString>

// An amount through a display format such as "#,##0.00": group separators when there is a
// comma, as many decimals as zeros after the point, in the user's locale.
QString FormatAmount(Currency value, const QString& format);
// A date in the locale's short form.
QString FormatDate(QDate date);
