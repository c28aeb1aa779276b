#pragma once

#include "platform/WholeFile.h"

#include <QString>

class Workspace;

enum class ExportFormat { Workbook, Csv };

// Writes the rows the difference view of the workspace shows, in its order, with the last
// search's summary, as a workbook or as CSV for a person (see DifferenceReport::csv); decimals
// as the "decimales" editor chose them. The file is written whole or left as it was; throws
// FileWriteError when it cannot be written.
void ExportDifferences(const QString& path, ExportFormat format, const Workspace& ws, int decimals);

// The text as UTF-8, replacing the file only once all of it is written. Throws FileWriteError.
void WriteTextFile(const QString& path, const QString& text);
