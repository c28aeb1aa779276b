#pragma once

#include <QString>
#include <QStringList>

class DifferenceReport;
struct ReportSummary;

// The rows a worksheet holds below the band and caption rows: 1,048,576 less those two.
constexpr int kMaxRowsPerSheet = 1048576 - 2;

// The report as an Excel workbook: a sheet "Diferencias" with the band row and the caption row
// over the shown rows, amounts and counts as numbers, dates as dates, ticks as "x", texts
// always as text, and the differing cells filled as the grid highlights them; rows past a
// sheet's room continue on "Diferencias (2)" and on, each under the same two heading rows.
// A sheet "Resumen" follows with the search's range, branch, server, time and counts, and
// which sheets the rows took when they took more than one. The file is written whole or left
// as it was; throws FileWriteError when it cannot be written.
void WriteWorkbook(const QString& path, const DifferenceReport& report,
                   const ReportSummary& summary, int rowsPerSheet = kMaxRowsPerSheet);

// "Diferencias", "Diferencias (2)", ...: the sheets the rows take.
QStringList DifferenceSheetNames(int rows, int rowsPerSheet = kMaxRowsPerSheet);
