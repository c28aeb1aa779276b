/*
 * Turns the bands' colour constants into QColor values for the grid, and measures how readable one
 * colour is on another.
 */
#include "app/GridPalette.h"

#include <algorithm>
#include <cmath>

namespace GridPalette {

QColor ColourOf(Rgb rgb) {
    return rgb == kNoColour ? QColor() : QColor(QRgb(rgb));
}

CellColours Differing(int band) {
    // Only the branch's and the server's values differ; anything else takes the branch's hue.
    const ComparisonBand& shown = kComparisonBands[band == 2 ? 2 : 1];
    return {ColourOf(shown.differing), ColourOf(shown.differingText)};
}

QColor EmptySide() {
    return ColourOf(kEmptySide);
}

CellColours RepeatedFolio() {
    return {QColor(255, 236, 179), QColor(110, 60, 0)};
}

} // namespace GridPalette

namespace {

double relativeLuminance(const QColor& c) {
    auto linear = [](double v) {
        // The sRGB curve undone: nearly black values follow a straight line, the rest a power.
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Taking the lighter one first makes the order of the arguments irrelevant. Black and white
    // give 1.05 / 0.05 = 21, two equal colours 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
