#include "recon/FindRow.h"

#include "recon/ComparisonTables.h"

bool RowMatches(const MemTable& mLocal, int rowId, const QString& text) {
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return false;
    return mLocal.textAt(rowId, field(Cmp::Folio)).trimmed().compare(wanted, Qt::CaseInsensitive) ==
               0 ||
           mLocal.textAt(rowId, field(Cmp::Concepto)).contains(wanted, Qt::CaseInsensitive);
}

int FindShownRow(const MemTable& mLocal, const QString& text, int from) {
    const int count = mLocal.isOpen() ? mLocal.recordCount() : 0;
    if (count == 0 || text.trimmed().isEmpty())
        return -1;
    if (from < 0 || from >= count)
        from = count - 1;
    for (int step = 1; step <= count; ++step) {
        const int position = (from + step) % count;
        if (RowMatches(mLocal, mLocal.rowIdAt(position), text))
            return position;
    }
    return -1;
}
