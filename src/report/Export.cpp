#include "report/Export.h"

#include "recon/Workspace.h"
#include "report/DifferenceReport.h"
#include "report/ReportSummary.h"
#include "report/WorkbookReport.h"

void ExportDifferences(const QString& path, ExportFormat format, const Workspace& ws,
                       int decimals) {
    const DifferenceReport report(*ws.mLocal, decimals);
    if (format == ExportFormat::Workbook)
        WriteWorkbook(path, report, SummaryOf(ws));
    else
        WriteTextFile(path, report.csv(CsvReader::Person));
}

void WriteTextFile(const QString& path, const QString& text) {
    if (const QString reason = WriteWholeFile(path, text.toUtf8()); !reason.isEmpty())
        throw FileWriteError(WriteFailureText(path, reason));
}
