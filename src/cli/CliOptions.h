#pragma once

#include "recon/DifferenceView.h"
#include "report/Export.h"
#include "seams/Error.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the command line's exit status says happened.
enum class ExitCode : int {
    Ok = 0,
    Failure = 1,          // anything not named below
    Usage = 2,            // the command line itself is wrong
    Database = 3,         // the company database or its configuration
    ServerConnection = 4, // the replication server cannot be reached or the connection broke
    ServerReply = 5,      // the server refused, or answered what cannot be used
    NotConfirmed = 6,     // "send" without --yes: nothing was sent
    OutputFile = 7,       // a file could not be written (the --output file, or the send
                          // history with this run's sends); the old one stays as it was
};

class UsageError : public ZelmaError {
public:
    using ZelmaError::ZelmaError;
};

enum class CliCommand { Help, Version, Search, Send, Check };

struct CliOptions {
    CliCommand command = CliCommand::Help;
    // Unset dates take the window's defaults: the first of the current month and today.
    std::optional<QDate> from;
    std::optional<QDate> to;
    int decimals = 2;
    ViewFlags flags;
    // The export format search writes; unset for the text table.
    std::optional<ExportFormat> format;
    // Where search writes its report; standard output when unset or "-" (never for a
    // workbook).
    std::optional<QString> output;
    bool yes = false;
    // Row numbers of the search's output; when either list is given, they replace the
    // proposal and every other shown row is left unticked.
    std::optional<QList<int>> branchRows;
    std::optional<QList<int>> serverRows;
};

// Throws UsageError with a message naming the fault.
CliOptions ParseCliOptions(const QStringList& arguments);
// "1,3,5-7" → 1, 3, 5, 6, 7 (sorted, without repeats).
QList<int> ParseRowList(const QString& text);

QString CliHelpText();
