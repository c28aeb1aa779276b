/*
 * Searches the shown rows in view order, wrapping round once, so repeated calls step through the
 * matches.
 */
#include "recon/FindRow.h"

#include "recon/ComparisonTables.h"

bool RowMatches(const MemTable& comparison, int rowId, const QString& text) {
    const QString wanted = text.trimmed();
    // Every concept contains the empty text, so a blank search would match every row.
    if (wanted.isEmpty())
        return false;
    return comparison.textAt(rowId, field(Cmp::Folio))
                   .trimmed()
                   .compare(wanted, Qt::CaseInsensitive) == 0 ||
           comparison.textAt(rowId, field(Cmp::Concepto)).contains(wanted, Qt::CaseInsensitive);
}

int FindShownRow(const MemTable& comparison, const QString& text, int from) {
    const int count = comparison.isOpen() ? comparison.recordCount() : 0;
    if (count == 0 || text.trimmed().isEmpty())
        return -1;
    // Starting from the last position makes the first step land on 0.
    if (from < 0 || from >= count)
        from = count - 1;
    for (int step = 1; step <= count; ++step) {
        // With 5 rows and from = 3, the positions tried are 4, 0, 1, 2, 3.
        const int position = (from + step) % count;
        if (RowMatches(comparison, comparison.rowIdAt(position), text))
            return position;
    }
    return -1;
}
