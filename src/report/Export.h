#pragma once

#include <QString>

class Workspace;

enum class ExportFormat { Workbook, Csv };

// Writes the rows the difference view of the workspace shows, in its order, with the last
// search's summary, as a workbook or as CSV; decimals as the "decimales" editor chose them.
// Throws ZelmaError when the file cannot be written.
void ExportDifferences(const QString& path, ExportFormat format, const Workspace& ws, int decimals);

// The text as UTF-8, replacing the file only once all of it is written. Throws ZelmaError.
void WriteTextFile(const QString& path, const QString& text);

// The message of a file that could not be written, with the reason.
QString WriteFailureText(const QString& path, const QString& reason);
