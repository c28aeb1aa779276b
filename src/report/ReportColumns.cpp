/*
 * Builds the shared column table once, on the first call: the row number first, then grid column c
 * at index c + 1.
 */
#include "report/ReportColumns.h"

#include "recon/ComparisonTables.h"

const std::array<ReportColumn, kReportColumnCount>& ReportColumns() {
    static const std::array<ReportColumn, kReportColumnCount> columns = [] {
        std::array<ReportColumn, kReportColumnCount> made{};
        // Field -1 is no real field, so readers must handle RowNumber before any lookup.
        made[0] = {u"#", u"#", 0, -1, CellKind::RowNumber, 5};
        for (int c = 0; c < int(Column::Count); ++c) {
            const ComparisonField& shown = gridColumn(Column(c));
            made[std::size_t(c) + 1] = {shown.caption,      shown.csvName, shown.band,
                                        field(shown.field), shown.kind,    shown.sheetWidth};
        }
        return made;
    }();
    return columns;
}
