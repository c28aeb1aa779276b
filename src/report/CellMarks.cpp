/*
 * Turns the marks found for a whole row into one mark per report column, at the same index as in
 * ReportColumns().
 */
#include "report/CellMarks.h"

#include "recon/RowMarks.h"

ColumnMarks MarkedColumns(const MemTable& comparison, int rowId, int decimals) {
    ColumnMarks marks{};
    const RowMarks row = MarkRow(comparison, rowId, decimals);
    if (!row.any())
        return marks;
    const auto& columns = ReportColumns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].kind == CellKind::RowNumber)
            continue;
        const Cmp f = Cmp(columns[c].field);
        // A field reported both as differing and as empty is shown as differing.
        marks[c] = row.differs(f)   ? CellMark::Differing
                   : row.isEmpty(f) ? CellMark::Empty
                                    : CellMark::None;
    }
    return marks;
}
