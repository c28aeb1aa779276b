/*
 * Turns a socket error code into display text, falling back to the bare number.
 */
#include "link/WinsockErrorText.h"

#include "link/WinsockErrorTable.h"

QString WinsockErrorText(int code) {
    if (code == 0)
        return {};
    if (const char* text = WinsockErrorMessage(code))
        return QString::fromUtf8(text);
    return QStringLiteral("Winsock error (") + QString::number(code) + u')';
}
