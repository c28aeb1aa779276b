#include "cli/CliOptions.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A row list never needs more than this many rows; a larger range is a typing error.
constexpr int kMaxRow = 1000000;

QDate parseDate(const QString& option, const QString& text) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid() || text.size() != 10)
        throw UsageError(u"%1 needs a date written yyyy-mm-dd, not \"%2\""_s.arg(option, text));
    return date;
}

int parseDecimals(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 5)
        throw UsageError(u"--decimals needs a whole number from 1 to 5, not \"%1\""_s.arg(text));
    return value;
}

int parseRow(const QString& text, const QString& list) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > kMaxRow)
        throw UsageError(u"\"%1\" is not a list of row numbers such as 1,3,5-7"_s.arg(list));
    return value;
}

} // namespace

QList<int> ParseRowList(const QString& text) {
    QList<int> rows;
    if (text.trimmed().isEmpty())
        return rows;
    for (const QString& piece : text.split(u',')) {
        const qsizetype dash = piece.indexOf(u'-');
        if (dash < 0) {
            rows.push_back(parseRow(piece, text));
            continue;
        }
        const int first = parseRow(piece.left(dash), text);
        const int last = parseRow(piece.mid(dash + 1), text);
        if (last < first)
            throw UsageError(u"\"%1\": a range runs from the lower row to the higher"_s.arg(text));
        for (int row = first; row <= last; ++row)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

CliOptions ParseCliOptions(const QStringList& arguments) {
    CliOptions options;
    QStringList args = arguments;
    if (args.isEmpty())
        throw UsageError(u"name a command: search or send"_s);

    const QString command = args.takeFirst();
    if (command == u"--help" || command == u"-h" || command == u"help")
        return options;
    if (command == u"search")
        options.command = CliCommand::Search;
    else if (command == u"send")
        options.command = CliCommand::Send;
    else
        throw UsageError(
            u"unknown command \"%1\"; the commands are search and send"_s.arg(command));

    while (!args.isEmpty()) {
        QString option = args.takeFirst();
        std::optional<QString> attached;
        if (const qsizetype equals = option.indexOf(u'='); option.startsWith(u"--") && equals > 0) {
            attached = option.mid(equals + 1);
            option.truncate(equals);
        }
        auto value = [&]() -> QString {
            if (attached)
                return *attached;
            if (args.isEmpty())
                throw UsageError(u"%1 needs a value"_s.arg(option));
            return args.takeFirst();
        };
        auto noValue = [&] {
            if (attached)
                throw UsageError(u"%1 takes no value"_s.arg(option));
        };
        const bool forSend = options.command == CliCommand::Send;

        if (option == u"--help" || option == u"-h") {
            noValue();
            options.command = CliCommand::Help;
            return options;
        } else if (option == u"--from") {
            options.from = parseDate(option, value());
        } else if (option == u"--to") {
            options.to = parseDate(option, value());
        } else if (option == u"--decimals") {
            options.decimals = parseDecimals(value());
        } else if (option == u"--amounts" || option == u"--no-amounts") {
            noValue();
            options.flags.boolCosto = option == u"--amounts";
        } else if (option == u"--status" || option == u"--no-status") {
            noValue();
            options.flags.boolEstatus = option == u"--status";
        } else if (option == u"--lines" || option == u"--no-lines") {
            noValue();
            options.flags.boolPartidas = option == u"--lines";
        } else if (option == u"--missing" || option == u"--no-missing") {
            noValue();
            options.flags.boolExiste = option == u"--missing";
        } else if (option == u"--format" && !forSend) {
            const QString format = value();
            if (format == u"table")
                options.format = OutputFormat::Table;
            else if (format == u"csv")
                options.format = OutputFormat::Csv;
            else if (format == u"xlsx")
                options.format = OutputFormat::Xlsx;
            else
                throw UsageError(u"--format is table, csv or xlsx, not \"%1\""_s.arg(format));
        } else if (option == u"--output" && !forSend) {
            options.output = value();
            if (options.output->isEmpty())
                throw UsageError(u"--output needs a file name"_s);
        } else if (option == u"--yes" && forSend) {
            noValue();
            options.yes = true;
        } else if (option == u"--branch" && forSend) {
            options.branchRows = ParseRowList(value());
        } else if (option == u"--server" && forSend) {
            options.serverRows = ParseRowList(value());
        } else {
            throw UsageError(u"%1 is not an option of %2"_s.arg(option, command));
        }
    }

    if (options.format == OutputFormat::Xlsx && !options.output)
        throw UsageError(u"--format xlsx needs --output FILE"_s);
    if (options.branchRows && options.serverRows) {
        for (const int row : *options.branchRows)
            if (options.serverRows->contains(row))
                throw UsageError(u"row %1 is named for both --branch and --server"_s.arg(row));
    }
    return options;
}

QString CliHelpText() {
    return uR"(usage: zelma-cli search [OPTIONS]
       zelma-cli send --yes [OPTIONS] [--branch ROWS] [--server ROWS]
       zelma-cli --help

Compares the branch's inventory documents of a date range with the replication server's, as
the window's "Buscar" does, and sends documents as "Replicar los documentos" does. It reads the
same configuration as the window: TrelvoCliente.ini beside the program, the connection sources
and the company database's settings.

search  prints the rows the window would show, numbered, with both sides' values, followed by
        the summary's counts.
send    searches the same way, then replicates the proposal (the ticked shown rows): branch
        documents into the replication queue, server documents by request to the server. It
        prints the summary of what was sent.

Options of both commands (defaults as in the window):
  --from DATE          first day of the range, yyyy-mm-dd (default: first of this month)
  --to DATE            last day of the range (default: today)
  --decimals N         decimals of the amounts, 1 to 5, for comparing and showing (default 2)
  --amounts, --no-amounts    show amount differences ("Diferencias de importes"; default off)
  --status, --no-status      show status differences ("Diferencias de estatus"; default on)
  --lines, --no-lines        show line-count differences ("Diferencias en número de
                             partidas"; default on)
  --missing, --no-missing    show documents missing on one side ("Si no existe"; default on)

Options of search:
  --format table|csv|xlsx
                       an aligned table in the user's locale (default); CSV (RFC 4180,
                       UTF-8, CRLF) with dates as yyyy-mm-dd and plain numbers (a point for
                       decimals, no group separator) whatever the locale, the summary going to
                       standard error; or an Excel workbook (needs --output) with the rows, the
                       differing values highlighted, and a sheet "Resumen" with the search's
                       range, branch, server, time and counts
  --output FILE        writes the table, the CSV or the workbook to FILE instead of standard
                       output

Options of send:
  --yes                confirms the sending; without it nothing is sent
  --branch ROWS        send these rows' branch documents to the server (e.g. 1,3,5-7)
  --server ROWS        ask the server for these rows' documents
                       With --branch or --server, every other shown row is left unticked.
                       Row numbers are those that search prints with the same options.

Messages of the tool are written to standard error, one per line, as [caption] text.
While a search runs, its progress is shown on standard error as one updating line when
standard error is a terminal, and not at all otherwise.

Exit status:
  0  done
  1  an unexpected failure
  2  the command line is wrong
  3  the company database or its configuration (ini file, connection, settings)
  4  the replication server cannot be reached, or the connection broke
  5  the replication server refused, or its answer could not be used
  6  send without --yes: nothing was sent
)"_s;
}
