#pragma once

#include <QStringList>

// The branch's inventory documents of a date range (:f1 and :f2, both inclusive), one row per
// document with its number of detail lines and total cost. The tool's branch load and the
// replication server peer run this same text, so both sides report a document alike.
inline QStringList BranchQuery() {
    return {
        QStringLiteral("select n.docto_in_id, n.naturaleza_concepto, c.nombre, n.folio, n.fecha, "
                       "n.cancelado, a.nombre, count(*), sum(d.costo_total)"),
        QStringLiteral("from doctos_in n"),
        QStringLiteral("  join conceptos_in c on c.concepto_in_id=n.concepto_in_id"),
        QStringLiteral("  join almacenes a on a.almacen_id=n.almacen_id"),
        QStringLiteral("  join doctos_in_det d on d.docto_in_id=n.docto_in_id"),
        QStringLiteral("where n.fecha between :f1 and :f2"),
        QStringLiteral("group by 1,2,3,4,5,6,7"),
    };
}
