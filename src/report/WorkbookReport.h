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

// The grid's marks, as 0xRRGGBB: a differing value pale in its band's hue with dark text of the
// same hue, in bold; the side that lacks the document shaded grey.
namespace MarkColours {
constexpr unsigned kBranchFill = 0xDCDCFF;
constexpr unsigned kBranchText = 0x0000C8;
constexpr unsigned kServerFill = 0xD6F0D6;
constexpr unsigned kServerText = 0x006400;
constexpr unsigned kEmptyFill = 0xE4E4E4;
} // namespace MarkColours
