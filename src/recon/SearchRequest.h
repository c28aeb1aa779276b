#pragma once

#include "recon/DifferenceView.h"

#include <QDate>

// What a search is asked for, as the page stood when it was pressed: the date range, the
// "Mostrar:" switches and the decimals the amounts are compared to.
struct SearchRequest {
    QDate desde;       // vFecha1
    QDate hasta;       // vFecha2
    int decimales = 2; // vDecimales
    ViewFlags flags;
};
