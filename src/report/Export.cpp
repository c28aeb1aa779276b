/*
 * Turns the workspace's difference rows into a file by way of kFormats, a table whose entries set
 * either the text function or the write function. ExportDifferences builds the report, looks the
 * format up and follows whichever pointer is set; the lookups by suffix and by name search the
 * same table.
 */
#include "report/Export.h"

#include "recon/Workspace.h"
#include "report/ReportSummary.h"
#include "report/WorkbookReport.h"

namespace {

QString csvText(const DifferenceReport& report, CsvReader reader) {
    return report.csv(reader);
}

void writeWorkbook(const QString& path, const DifferenceReport& report,
                   const ReportSummary& summary) {
    WriteWorkbook(path, report, summary);
}

const ExportFormatInfo kFormats[] = {
    {ExportFormat::Workbook, u"xlsx", u"Libro de Excel (*.xlsx)", u"xlsx", u"un libro de Excel",
     nullptr, writeWorkbook},
    {ExportFormat::Csv, u"csv", u"CSV (*.csv)", u"csv", u"un CSV", csvText, nullptr},
};

} // namespace

std::span<const ExportFormatInfo> ExportFormats() {
    return kFormats;
}

const ExportFormatInfo& ExportFormatInfoOf(ExportFormat format) {
    for (const ExportFormatInfo& info : kFormats)
        if (info.format == format)
            return info;
    // Expects a row in kFormats for each enumerator: getting past the loop is undefined behaviour,
    // so a new format needs its table entry too.
    Q_UNREACHABLE();
}

const ExportFormatInfo* ExportFormatWithSuffix(const QString& suffix) {
    for (const ExportFormatInfo& info : kFormats)
        if (suffix.compare(QString::fromUtf16(info.suffix), Qt::CaseInsensitive) == 0)
            return &info;
    return nullptr;
}

const ExportFormatInfo* ExportFormatNamed(const QString& cliName) {
    for (const ExportFormatInfo& info : kFormats)
        if (cliName == QString::fromUtf16(info.cliName))
            return &info;
    return nullptr;
}

void ExportDifferences(const QString& path, ExportFormat format, const Workspace& ws, int decimals,
                       CsvReader reader) {
    const DifferenceReport report(ws.comparison(), decimals);
    const ExportFormatInfo& info = ExportFormatInfoOf(format);
    // A null text marks a binary format, so write must then be set; the summary is gathered for
    // that branch alone.
    if (info.text)
        WriteTextFile(path, info.text(report, reader));
    else
        info.write(path, report, SummaryOf(ws));
}

void WriteTextFile(const QString& path, const QString& text) {
    if (const QString reason = WriteWholeFile(path, text.toUtf8()); !reason.isEmpty())
        throw FileWriteError(WriteFailureText(path, reason));
}
