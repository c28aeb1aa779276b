#include "app/WindowLayout.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>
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

const QString kGeometry = QStringLiteral("ventana/geometria");
const QString kMaximized = QStringLiteral("ventana/maximizada");
const QString kColumns = QStringLiteral("rejilla/anchos");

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
#ifdef Q_OS_WIN
    // The registry takes each value whole.
    if (layout.geometry)
        settings->setValue(kGeometry, *layout.geometry);
    settings->setValue(kMaximized, layout.maximized);
    QVariantList widths;
    for (int w : layout.columnWidths)
        widths << w;
    settings->setValue(kColumns, widths);
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return {};
    return QStringLiteral("No se pudo guardar la disposición de la ventana en el registro.");
#else
    // The settings file is written whole or not at all, in the form QSettings reads: its own
    // writer can leave the file empty when the disk is full and still report success.
    const QString path = settings->fileName();
    const QRect geometry = layout.geometry.value_or(settings->value(kGeometry).toRect());
    QByteArray text = "[rejilla]\n";
    if (!layout.columnWidths.empty()) {
        QByteArrayList widths;
        for (int w : layout.columnWidths)
            widths << QByteArray::number(w);
        text += "anchos=" + widths.join(", ") + '\n';
    }
    text += "\n[ventana]\n";
    if (geometry.isValid())
        text += QStringLiteral("geometria=@Rect(%1 %2 %3 %4)\n")
                    .arg(geometry.x())
                    .arg(geometry.y())
                    .arg(geometry.width())
                    .arg(geometry.height())
                    .toUtf8();
    text += QByteArray("maximizada=") + (layout.maximized ? "true" : "false") + '\n';
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString reason = WriteWholeFile(path, text);
    if (reason.isEmpty())
        return {};
    return QStringLiteral("No se pudo guardar la disposición de la ventana en %1: %2")
        .arg(QDir::toNativeSeparators(path), reason);
#endif
}
