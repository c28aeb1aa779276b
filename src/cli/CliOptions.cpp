#include "cli/CliOptions.h"

#include <QCommandLineParser>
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

OutputFormat parseFormat(const QString& text) {
    if (text == u"table")
        return OutputFormat::Table;
    if (text == u"csv")
        return OutputFormat::Csv;
    if (text == u"xlsx")
        return OutputFormat::Xlsx;
    throw UsageError(u"--format is table, csv or xlsx, not \"%1\""_s.arg(text));
}

// The four "Mostrar:" switches, each with its --no- form.
struct ShowSwitch {
    QString name;
    bool ViewFlags::*flag;
};
const ShowSwitch kShowSwitches[] = {
    {u"amounts"_s, &ViewFlags::boolCosto},
    {u"status"_s, &ViewFlags::boolEstatus},
    {u"lines"_s, &ViewFlags::boolPartidas},
    {u"missing"_s, &ViewFlags::boolExiste},
};

// An option as typed, without a value joined to it by "=".
QString typedOption(const QString& argument) {
    return argument.startsWith(u"--") ? argument.section(u'=', 0, 0) : argument;
}

// The name the parser knows an option by: without its dashes and a value joined by "=".
QString optionName(const QString& argument) {
    const QString typed = argument.section(u'=', 0, 0);
    return typed.mid(typed.startsWith(u"--") ? 2 : 1);
}

// What the parser refused, in the tool's words: an option the command does not have, or a word
// that is no option; an option's missing value; a value given to a switch.
QString parseFault(const QCommandLineParser& parser, const QStringList& arguments,
                   const QString& command, const QList<QCommandLineOption>& valued) {
    auto notAnOption = [&](const QString& what) {
        return u"%1 is not an option of %2"_s.arg(what, command);
    };
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
        for (const QString& argument : arguments)
            if (argument.startsWith(u'-') && optionName(argument) == unknown.constFirst())
                return notAnOption(typedOption(argument));
        return notAnOption(u"--"_s + unknown.constFirst());
    }
    if (const QStringList words = parser.positionalArguments(); !words.isEmpty())
        return notAnOption(words.constFirst());
    auto takesValue = [&](const QString& name) {
        return std::any_of(valued.begin(), valued.end(), [&](const QCommandLineOption& option) {
            return option.names().contains(name);
        });
    };
    // The parser notes an option whose value is missing, without a value.
    for (const QCommandLineOption& option : valued) {
        const QString& name = option.names().constFirst();
        if (parser.optionNames().count(name) > parser.values(option).size())
            return u"--%1 needs a value"_s.arg(name);
    }
    for (const QString& argument : arguments)
        if (argument.startsWith(u'-') && argument.contains(u'=') &&
            !takesValue(optionName(argument)))
            return u"%1 takes no value"_s.arg(typedOption(argument));
    return parser.errorText();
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
    if (arguments.isEmpty())
        throw UsageError(u"name a command: search or send"_s);

    const QString& command = arguments.constFirst();
    if (command == u"--help" || command == u"-h" || command == u"help")
        return options;
    if (command == u"search")
        options.command = CliCommand::Search;
    else if (command == u"send")
        options.command = CliCommand::Send;
    else
        throw UsageError(
            u"unknown command \"%1\"; the commands are search and send"_s.arg(command));
    const bool forSend = options.command == CliCommand::Send;

    // Each command knows its own options only, so that the other's are refused by name.
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s});
    const QCommandLineOption from(u"from"_s, QString(), u"DATE"_s);
    const QCommandLineOption to(u"to"_s, QString(), u"DATE"_s);
    const QCommandLineOption decimals(u"decimals"_s, QString(), u"N"_s);
    parser.addOption(help);
    for (const ShowSwitch& show : kShowSwitches) {
        parser.addOption(QCommandLineOption(show.name));
        parser.addOption(QCommandLineOption(u"no-"_s + show.name));
    }
    const QCommandLineOption format(u"format"_s, QString(), u"FORMAT"_s);
    const QCommandLineOption output(u"output"_s, QString(), u"FILE"_s);
    const QCommandLineOption yes(u"yes"_s);
    const QCommandLineOption branch(u"branch"_s, QString(), u"ROWS"_s);
    const QCommandLineOption server(u"server"_s, QString(), u"ROWS"_s);
    QList<QCommandLineOption> valued{from, to, decimals};
    valued += forSend ? QList{branch, server} : QList{format, output};
    parser.addOptions(valued);
    if (forSend)
        parser.addOption(yes);

    const QStringList rest = arguments.mid(1);
    const bool parsed = parser.parse(QStringList{u"zelma-cli"_s} + rest);
    if (parser.isSet(help)) {
        options.command = CliCommand::Help;
        return options;
    }
    if (!parsed || !parser.positionalArguments().isEmpty())
        throw UsageError(parseFault(parser, rest, command, valued));

    // Every value given is checked, the last one counts.
    for (const QString& text : parser.values(from))
        options.from = parseDate(u"--from"_s, text);
    for (const QString& text : parser.values(to))
        options.to = parseDate(u"--to"_s, text);
    for (const QString& text : parser.values(decimals))
        options.decimals = parseDecimals(text);
    // The last of two opposite switches wins, as the last click on a check box does.
    for (const QString& name : parser.optionNames())
        for (const ShowSwitch& show : kShowSwitches)
            if (name == show.name || name == u"no-"_s + show.name)
                options.flags.*show.flag = name == show.name;
    if (forSend) {
        options.yes = parser.isSet(yes);
        for (const QString& text : parser.values(branch))
            options.branchRows = ParseRowList(text);
        for (const QString& text : parser.values(server))
            options.serverRows = ParseRowList(text);
    } else {
        for (const QString& text : parser.values(format))
            options.format = parseFormat(text);
        for (const QString& text : parser.values(output)) {
            if (text.isEmpty())
                throw UsageError(u"--output needs a file name"_s);
            options.output = text;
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
