/*
 * Turns the motive stored in a comparison row into two bit masks, one for cells that differ and
 * one for the side left empty. MarkRow reads the motive first and looks at other cells only where
 * it must: both amounts for Amount, the ids for Missing. A null or unlisted motive leaves both
 * masks zero.
 */
#include "recon/RowMarks.h"

#include "table/AmountText.h"

namespace {

constexpr quint32 bit(Cmp f) {
    // The shift is made on 32 bits, so field(f) must stay below 32.
    return 1u << field(f);
}

constexpr quint32 kBranchValues =
    bit(Cmp::Fecha) | bit(Cmp::Estatus) | bit(Cmp::almacen) | bit(Cmp::Partidas) | bit(Cmp::Costo);
constexpr quint32 kServerValues = bit(Cmp::FechaSrv) | bit(Cmp::EstatusSrv) | bit(Cmp::AlmacenSrv) |
                                  bit(Cmp::PartidasSrv) | bit(Cmp::CostoSrv);

} // namespace

qint64 ShownAmount(Currency amount, int decimals) {
    return RoundedAmount(amount.units, qBound(1, decimals, 4));
}

RowMarks MarkRow(const MemTable& comparison, int rowId, int decimals) {
    RowMarks marks;
    if (comparison.isNullAt(rowId, field(Cmp::FF)))
        return marks;
    switch (comparison.intAt(rowId, field(Cmp::FF))) {
    case Motive::Status:
        marks.differing = bit(Cmp::Estatus) | bit(Cmp::EstatusSrv);
        break;
    case Motive::Lines:
        marks.differing = bit(Cmp::Partidas) | bit(Cmp::PartidasSrv);
        break;
    case Motive::Amount:
        // Compares the amounts as shown: at 2 decimals, 100010 and 100040 ten-thousandths both
        // give 1000, so neither cell is marked.
        if (ShownAmount(comparison.currencyAt(rowId, field(Cmp::Costo)), decimals) !=
            ShownAmount(comparison.currencyAt(rowId, field(Cmp::CostoSrv)), decimals))
            marks.differing = bit(Cmp::Costo) | bit(Cmp::CostoSrv);
        break;
    case Motive::Missing:
        // A server-only row has no branch id; a branch-only row has no server id.
        if (comparison.isNullAt(rowId, field(Cmp::id)))
            marks.empty = kBranchValues;
        else if (comparison.isNullAt(rowId, field(Cmp::IDSrv)))
            marks.empty = kServerValues;
        break;
    default:
        break;
    }
    return marks;
}
