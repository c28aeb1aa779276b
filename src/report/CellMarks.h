#pragma once

#include "report/ReportColumns.h"

#include <array>

class MemTable;

// Which report columns of a row the grid highlights as differing; the one place every export
// asks.
using ColumnMarks = std::array<bool, std::tuple_size_v<std::decay_t<decltype(ReportColumns())>>>;
ColumnMarks MarkedColumns(const MemTable& mLocal, int rowId, int decimals);
