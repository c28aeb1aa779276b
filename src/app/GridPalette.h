#pragma once

#include <QColor>

// The grid's colours: the band headers', and the cell highlights drawn in the same hues, pale
// behind text dark enough to read.
namespace GridPalette {
inline const QColor kBranchBand(0, 0, 255); // "Sucursal" header, white text
inline const QColor kServerBand(0, 128, 0); // "Servidor" header, white text
inline const QColor kBandText(255, 255, 255);

struct CellColours {
    QColor background;
    QColor text;
};
// A value that differs from its counterpart, in the band it sits in (1 branch, 2 server).
CellColours Differing(int band);
// The cells of the side that lacks the document.
QColor EmptySide();
// A folio whose key one side holds more than once.
CellColours RepeatedFolio();
} // namespace GridPalette

// The contrast ratio of two colours as the web's accessibility guidelines define it: 1 to 21,
// 4.5 or more for ordinary text.
double ContrastRatio(const QColor& a, const QColor& b);
