#pragma once

#include "recon/ComparisonTables.h"

#include <QtGlobal>

// Which cells of a Comparison row show the difference its motive names, so that the user need
// not compare two cells by eye. One bit per field of the row (bit field(Cmp::X)).
struct RowMarks {
    quint32 differing = 0; // the two cells whose values differ
    quint32 empty = 0;     // the side a missing document leaves empty

    bool differs(Cmp f) const { return (differing >> field(f)) & 1u; }
    bool isEmpty(Cmp f) const { return (empty >> field(f)) & 1u; }
    bool any() const { return (differing | empty) != 0; }
    friend bool operator==(RowMarks a, RowMarks b) {
        return a.differing == b.differing && a.empty == b.empty;
    }
};

// The marks of one row of the comparison table by its motive: "Estatus" marks both "Cancelado"
// cells, "Partidas" both "Ptds" cells, "Costo" both "Importe" cells when the amounts read
// differently at the decimals shown (1 to 5), "No existe" the value cells of the side that lacks
// the document. Other motives mark nothing.
RowMarks MarkRow(const MemTable& comparison, int rowId, int decimals);

// An amount as shown with that many decimals (1 to 5): its count of ten-thousandths rounded,
// halves away from zero, to a whole number of units of the last decimal shown (of the fourth
// for five decimals, whose last is always zero).
qint64 ShownAmount(Currency amount, int decimals);
