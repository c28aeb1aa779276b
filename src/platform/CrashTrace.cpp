#include "platform/CrashTrace.h"

#include <QStandardPaths>

QString CrashTraceFolder() {
    // Beside the send history, in the same user folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zelma/fallos");
}
