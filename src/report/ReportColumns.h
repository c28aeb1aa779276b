#pragma once

#include <array>

// What a report column holds, which decides how each format writes it.
enum class CellKind {
    RowNumber, // the row's place in the view, from 1
    Text,
    Motive, // the motive's text
    Tick,
    Date,
    Count, // a whole number
    Amount,
};

struct ReportColumn {
    const char16_t* caption; // as the grid heads the column
    const char16_t* csvName; // unique across the bands
    int band;
    int field; // unused for the row number
    CellKind kind;
};

// The columns of every report: the row number, then the grid's columns band by band.
const std::array<ReportColumn, 17>& ReportColumns();
// The bands over them, as the grid names them.
const std::array<const char16_t*, 3>& ReportBands();

inline bool IsNumberKind(CellKind kind) {
    return kind == CellKind::RowNumber || kind == CellKind::Count || kind == CellKind::Amount;
}
