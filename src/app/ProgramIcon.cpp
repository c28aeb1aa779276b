/*
 * Builds one icon from four square PNG resources, 16 to 256 pixels.
 */
#include "app/ProgramIcon.h"

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/zelma-%1.png").arg(size), QSize(size, size));
    return icon;
}
