#pragma once

#include "report/ReportColumns.h"

#include <array>

class MemTable;

// How the grid marks a cell of a shown row: a value that differs from its counterpart, or a
// cell of the side that lacks the document.
enum class CellMark { None, Differing, Empty };

using ColumnMarks = std::array<CellMark, kReportColumnCount>;

// The marks of a row's report columns, as the grid's row marks give them at the decimals shown.
ColumnMarks MarkedColumns(const MemTable& comparison, int rowId, int decimals);
