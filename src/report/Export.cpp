#include "report/Export.h"

#include "platform/Error.h"
#include "recon/Workspace.h"
#include "report/DifferenceReport.h"
#include "report/ReportSummary.h"
#include "report/WorkbookReport.h"

#include <QSaveFile>

void ExportDifferences(const QString& path, ExportFormat format, const Workspace& ws,
                       int decimals) {
    const DifferenceReport report(*ws.mLocal, decimals);
    if (format == ExportFormat::Workbook)
        WriteWorkbook(path, report, SummaryOf(ws));
    else
        WriteTextFile(path, report.csv());
}

void WriteTextFile(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw ZelmaError(WriteFailureText(path, file.errorString()));
}

QString WriteFailureText(const QString& path, const QString& reason) {
    return QStringLiteral("No se pudo escribir el archivo %1: %2").arg(path, reason);
}
