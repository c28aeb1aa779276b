/*
 * Decides which comparison rows are shown and how motive codes and amounts read.
 * AttachDifferenceView installs the callbacks; the filter then runs whenever MemTable rebuilds its
 * view with filtering on, and ApplyViewFlags forces that after a tick changes.
 */
#include "recon/DifferenceView.h"

#include "recon/ComparisonTables.h"

bool mLocalFilterRecord(const ViewFlags& flags, const MemTable& table, int rowId) {
    const int m = table.intAt(rowId, field(Cmp::FF));
    if (m <= 0)
        return false;
    switch (m) {
    case Motive::Amount:
        return flags.boolCosto;
    case Motive::Status:
        return flags.boolEstatus;
    case Motive::Lines:
        return flags.boolPartidas;
    case Motive::Missing:
        return flags.boolExiste;
    default:
        // A code above 4 is shown whatever the flags, though MotiveText has no words for it.
        return true;
    }
}

QString MotiveText(const MemTable& table, int rowId, int field) {
    // MemTable calls this handler before its own null test, and intAt would read null as 0.
    if (table.isNullAt(rowId, field))
        return {};
    switch (table.intAt(rowId, field)) {
    case Motive::Amount:
        return QStringLiteral("Costo");
    case Motive::Status:
        return QStringLiteral("Estatus");
    case Motive::Lines:
        return QStringLiteral("Partidas");
    case Motive::Missing:
        return QStringLiteral("No existe");
    default:
        return {};
    }
}

QString RepeatText(const QString& text, int count) {
    return count > 0 ? text.repeated(count) : QString();
}

QString AmountDisplayFormat(int decimals) {
    // MemTable counts the zeros after the point: 3 gives "#,##0.000", while 0 leaves "#,##0." and
    // no decimals.
    return QStringLiteral("#,##0.") + RepeatText(QStringLiteral("0"), decimals);
}

void AttachDifferenceView(MemTable& comparison, MemTable& serverTable, const ViewFlags& flags) {
    // The flags are held by reference, so they must outlive this filter.
    comparison.setFilterFunction([&flags](const MemTable& table, int rowId) {
        return mLocalFilterRecord(flags, table, rowId);
    });
    comparison.setGetTextHandler(field(Cmp::FF), MotiveText);
    serverTable.setGetTextHandler(field(Srv::FF), MotiveText);
}

void ApplyViewFlags(MemTable& comparison) {
    if (comparison.isOpen())
        comparison.refresh();
}

void ApplyDecimals(MemTable& comparison, int decimals) {
    comparison.setDisplayFormat(field(Cmp::Costo), AmountDisplayFormat(decimals));
    comparison.setDisplayFormat(field(Cmp::CostoSrv), comparison.displayFormat(field(Cmp::Costo)));
}
