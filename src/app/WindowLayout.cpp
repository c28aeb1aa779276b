#include "app/WindowLayout.h"

#include "app/WindowLayoutStore.h"

#include <QSettings>
#include <QVariant>
#include <algorithm>
#include <memory>

namespace {

constexpr int kMinColumnWidth = 8;
constexpr int kMaxColumnWidth = 4000;
// Grabbable: this much of the title bar must be on a screen.
constexpr int kReachableWidth = 80;
constexpr int kReachableHeight = 16;

// The user's own settings (on Linux ~/.config/Zelma/zelma.conf, on Windows the registry
// under HKEY_CURRENT_USER\Software\Zelma).
std::unique_ptr<QSettings> userSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Zelma"), QStringLiteral("zelma"));
}

} // namespace

bool PlacementReachable(const QRect& geometry, const QList<QRect>& screens) {
    if (!geometry.isValid())
        return false;
    // The strip just above the client area and its top rows: the title bar and menu.
    const QRect top(geometry.left(), geometry.top() - 24, geometry.width(), 24 + kReachableHeight);
    for (const QRect& screen : screens) {
        const QRect shared = top.intersected(screen);
        if (shared.width() >= std::min(kReachableWidth, geometry.width()) &&
            shared.height() >= kReachableHeight)
            return true;
    }
    return false;
}

WindowLayout LoadWindowLayout(int columnCount) {
    const auto settings = userSettings();
    WindowLayout layout;
    const QRect geometry = settings->value(kGeometry).toRect();
    if (geometry.isValid() && geometry.width() >= 100 && geometry.height() >= 100)
        layout.geometry = geometry;
    layout.maximized = settings->value(kMaximized, false).toBool();
    const QVariantList widths = settings->value(kColumns).toList();
    if (widths.size() == columnCount) {
        for (const QVariant& w : widths) {
            bool ok = false;
            const int width = w.toInt(&ok);
            if (!ok || width < kMinColumnWidth || width > kMaxColumnWidth) {
                layout.columnWidths.clear();
                break;
            }
            layout.columnWidths.push_back(width);
        }
    }
    return layout;
}

QString SaveWindowLayout(const WindowLayout& layout) {
    const auto settings = userSettings();
    return StoreWindowLayout(*settings, layout);
}
