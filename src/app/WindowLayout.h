#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

// What the window keeps of its layout between runs, per user: its place and size, and the
// grid's column widths.
struct WindowLayout {
    std::optional<QRect> geometry; // the client area, as QWidget::geometry gives it
    bool maximized = false;
    std::vector<int> columnWidths;
};

// Whether a window placed there can be reached: enough of its top edge, where the title bar
// sits, lies on one of the screens' available areas.
bool PlacementReachable(const QRect& geometry, const QList<QRect>& screens);

// The kept layout, read from the user's settings; widths that do not fit the grid's columns
// (another count, out of range) and a place with no size are left out.
WindowLayout LoadWindowLayout(int columnCount);
// Keeps the layout for the next run; returns what the user must hear when it could not.
QString SaveWindowLayout(const WindowLayout& layout);
