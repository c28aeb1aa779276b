#include "app/GridPalette.h"

#include <algorithm>
#include <cmath>

namespace GridPalette {

CellColours Differing(int band) {
    if (band == 2)
        return {QColor(214, 240, 214), QColor(0, 100, 0)};
    return {QColor(220, 220, 255), QColor(0, 0, 200)};
}

QColor EmptySide() {
    return QColor(228, 228, 228);
}

CellColours RepeatedFolio() {
    return {QColor(255, 236, 179), QColor(110, 60, 0)};
}

} // namespace GridPalette

namespace {

double relativeLuminance(const QColor& c) {
    auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
