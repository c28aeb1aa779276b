#pragma once

#include "recon/ComparisonSchema.h"

#include <QColor>

// The grid's colours: the band headers', and the cell highlights drawn in the same hues, pale
// behind text dark enough to read. The bands' own are kept with the bands, which the workbook
// shares.
namespace GridPalette {
// An invalid colour for kNoColour.
QColor ColourOf(Rgb rgb);

inline const QColor kBranchBand = ColourOf(kComparisonBands[1].header); // "Sucursal", white text
inline const QColor kServerBand = ColourOf(kComparisonBands[2].header); // "Servidor", white text
inline const QColor kBandText = ColourOf(kBandCaptionText);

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
