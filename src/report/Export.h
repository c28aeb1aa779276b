#pragma once

#include "platform/WholeFile.h"
#include "report/DifferenceReport.h"

#include <QString>
#include <span>

class Workspace;
struct ReportSummary;

enum class ExportFormat { Workbook, Csv };

// A format the differences are exported in, as the window's save dialog and zelma-cli's
// --format know it. A text format is written as UTF-8 and may also go to standard output; a
// binary one only to a file.
struct ExportFormatInfo {
    ExportFormat format;
    const char16_t* suffix;       // of the file's name, lower case, without the dot
    const char16_t* dialogFilter; // the save dialog's name filter
    const char16_t* cliName;      // zelma-cli's --format value
    const char16_t* document;     // "un libro de Excel": what the user is told cannot be done
    // The document of a text format, for its reader; null for a binary format.
    QString (*text)(const DifferenceReport& report, CsvReader reader);
    // Writes a binary format's file whole (throws FileWriteError); null for a text format.
    void (*write)(const QString& path, const DifferenceReport& report,
                  const ReportSummary& summary);
};

// Every format, the save dialog's default first.
std::span<const ExportFormatInfo> ExportFormats();
const ExportFormatInfo& ExportFormatInfoOf(ExportFormat format);
// Null when no format has that suffix (compared without case) or that --format name.
const ExportFormatInfo* ExportFormatWithSuffix(const QString& suffix);
const ExportFormatInfo* ExportFormatNamed(const QString& cliName);

// Writes the rows the difference view of the workspace shows, in its order, with the last
// search's summary, in the format; a CSV for the reader (see DifferenceReport::csv), a person
// unless told otherwise; decimals as the "decimales" editor chose them. The file is written
// whole or left as it was; throws FileWriteError when it cannot be written.
void ExportDifferences(const QString& path, ExportFormat format, const Workspace& ws, int decimals,
                       CsvReader reader = CsvReader::Person);

// The text as UTF-8, replacing the file only once all of it is written. Throws FileWriteError.
void WriteTextFile(const QString& path, const QString& text);
