/*
 * Saves the layout one value at a time, then syncs so that a failed write shows in the status; an
 * empty result means that it was saved.
 */
#include "app/WindowLayoutStore.h"

#include <QVariant>

QString StoreWindowLayout(QSettings& settings, const WindowLayout& layout) {
    // The registry takes each value whole.
    if (layout.geometry)
        settings.setValue(kGeometry, *layout.geometry);
    settings.setValue(kMaximized, layout.maximized);
    QVariantList widths;
    for (int w : layout.columnWidths)
        widths << w;
    settings.setValue(kColumns, widths);
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return {};
    return QStringLiteral("No se pudo guardar la disposición de la ventana en el registro.");
}
