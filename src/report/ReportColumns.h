#pragma once

#include "recon/ComparisonSchema.h"

#include <array>

struct ReportColumn {
    const char16_t* caption; // as the grid heads the column
    const char16_t* csvName; // unique across the bands
    int band;
    int field; // unused for the row number
    CellKind kind;
    double sheetWidth; // the workbook's, in characters
};

// The row number, then the grid's columns.
constexpr std::size_t kReportColumnCount = 1 + std::size_t(Column::Count);

// The columns of every report: the row number, then the grid's columns band by band.
const std::array<ReportColumn, kReportColumnCount>& ReportColumns();

inline bool IsNumberKind(CellKind kind) {
    return kind == CellKind::RowNumber || kind == CellKind::Count || kind == CellKind::Amount;
}
