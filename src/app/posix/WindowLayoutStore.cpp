#include "app/WindowLayoutStore.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>

QString StoreWindowLayout(QSettings& settings, const WindowLayout& layout) {
    // The settings file is written whole or not at all, in the form QSettings reads: its own
    // writer can leave the file empty when the disk is full and still report success.
    const QString path = settings.fileName();
    const QRect geometry = layout.geometry.value_or(settings.value(kGeometry).toRect());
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
}
