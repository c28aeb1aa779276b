/*
 * Builds the Spanish texts that tell the user how a search went, from counts the caller passes in.
 */
#include "recon/SearchTexts.h"

QString SearchStatusText(int branchCount, std::optional<int> serverCount) {
    QString text = QString::number(branchCount) + QStringLiteral(" docs suc - ");
    // A count of 0 is still shown; only an absent one leaves the text ending at the dash.
    if (serverCount)
        text += QString::number(*serverCount) + QStringLiteral(" en el server");
    return text;
}

QString SearchSummary(const SearchCounts& counts, int branchCount) {
    const QChar cr(u'\r');
    // The doubled CR makes the empty third line between differences and totals.
    return QStringLiteral("Hay ") + QString::number(counts.branchDifferent) +
           QStringLiteral(" documentos diferentes en la sucursal") + cr + QStringLiteral("Hay ") +
           QString::number(counts.serverDifferent) +
           QStringLiteral(" documentos diferentes en el servidor") + cr + cr +
           QStringLiteral("Total de docs en la sucursal: ") + QString::number(branchCount) + cr +
           QStringLiteral("Total de docs en el servidor: ") + QString::number(counts.serverTotal);
}

QString CancelledSearchText() {
    return QStringLiteral("Búsqueda cancelada");
}
