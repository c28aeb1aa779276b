#pragma once

#include <QString>

class DifferenceReport;
struct ReportSummary;

// The report as an Excel workbook: a sheet "Diferencias" with the band row and the caption row
// over the shown rows, amounts and counts as numbers, dates as dates, ticks as "x" and the
// differing cells filled as the grid highlights them; a sheet "Resumen" with the search's
// range, branch, server, time and counts. Throws ZelmaError when the file cannot be written.
void WriteWorkbook(const QString& path, const DifferenceReport& report,
                   const ReportSummary& summary);

// The fill of a differing cell, as 0xRRGGBB.
constexpr unsigned kHighlightFill = 0xFFEB9C;
