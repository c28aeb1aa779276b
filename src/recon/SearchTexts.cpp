#include "recon/SearchTexts.h"

QString SearchStatusText(int branchCount, std::optional<int> serverCount) {
    QString text = QString::number(branchCount) + QStringLiteral(" docs suc - ");
    if (serverCount)
        text += QString::number(*serverCount) + QStringLiteral(" en el server");
    return text;
}

QString SearchSummary(int difLoc, int difSrv, int branchCount, int serverCount) {
    const QChar cr(u'\r');
    return QStringLiteral("Hay ") + QString::number(difLoc) +
           QStringLiteral(" documentos diferentes en la sucursal") + cr + QStringLiteral("Hay ") +
           QString::number(difSrv) + QStringLiteral(" documentos diferentes en el servidor") + cr +
           cr + QStringLiteral("Total de docs en la sucursal: ") + QString::number(branchCount) +
           cr + QStringLiteral("Total de docs en el servidor: ") + QString::number(serverCount);
}
