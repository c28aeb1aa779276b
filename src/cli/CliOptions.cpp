/*
 * Turns the words after the program name into one CliOptions value, or throws UsageError with a
 * Spanish message. Help, version and check are settled by the first word; search and send go
 * through a QCommandLineParser that is given that command's options. What the parser refuses is
 * put into words by parseFault, and the values it accepts are converted and range-checked by the
 * small parse functions. Rules that join several options, such as a row named in both lists, are
 * tested last, when every value is known.
 */
#include "cli/CliOptions.h"

#include <QCommandLineParser>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A row list never needs more than this many rows; a larger range is a typing error.
constexpr int kMaxRow = 1000000;

// Qt's ISO parser also takes a date with more text after it, so the length is checked too:
// 2024-03-05 has 10 characters and passes, 2024-03-05T10:00 has 16 and is refused. The option's
// name is passed in just for the message.
QDate parseDate(const QString& option, const QString& text) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid() || text.size() != 10)
        throw UsageError(
            u"%1 necesita una fecha escrita aaaa-mm-dd, no \"%2\""_s.arg(option, text));
    return date;
}

// toInt clears ok for empty text and for anything that is not a whole number, so "" and "2.5" are
// refused in the same way as 0 or 6.
int parseDecimals(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 5)
        throw UsageError(u"--decimals necesita un número entero de 1 a 5, no \"%1\""_s.arg(text));
    return value;
}

// The text table is no ExportFormat: an unset format stands for it, so its name is matched here
// and added by hand to the list of choices.
constexpr QStringView kTableFormat = u"table";

// None for the text table.
std::optional<ExportFormat> parseFormat(const QString& text) {
    if (text == kTableFormat)
        return std::nullopt;
    if (const ExportFormatInfo* named = ExportFormatNamed(text))
        return named->format;
    // The table first, then the export formats by name.
    QStringList names;
    for (const ExportFormatInfo& info : ExportFormats())
        names << QString::fromUtf16(info.cliName);
    // Sorting comes before the table is put in front, so that it stays first. The last name is
    // then taken off to follow the "o": with csv and xlsx the message reads "table, csv o xlsx".
    names.sort();
    names.prepend(kTableFormat.toString());
    const QString last = names.takeLast();
    throw UsageError(u"--format es %1 o %2, no \"%3\""_s.arg(names.join(u", "_s), last, text));
}

// A format that can only be written to a file.
bool needsFile(const std::optional<ExportFormat>& format) {
    // An unset format is the text table, which can go to standard output, so it answers false
    // before the format is looked up.
    return format && !ExportFormatInfoOf(*format).text;
}

QString needsFileText(ExportFormat format) {
    return u"--format %1 necesita --output ARCHIVO"_s.arg(
        QString::fromUtf16(ExportFormatInfoOf(format).cliName));
}

// The four "Mostrar:" switches, each with its --no- form.
struct ShowSwitch {
    QString name;
    // A pointer to the member, so that one loop can set whichever flag a typed switch belongs to.
    bool ViewFlags::*flag;
};
// This table both registers the switches with the parser and applies them afterwards. The plain
// name sets the flag to true and the name with no- sets it to false, so a new row here is enough
// to add a switch.
const ShowSwitch kShowSwitches[] = {
    {u"amounts"_s, &ViewFlags::boolCosto},
    {u"status"_s, &ViewFlags::boolEstatus},
    {u"lines"_s, &ViewFlags::boolPartidas},
    {u"missing"_s, &ViewFlags::boolExiste},
};

// An option as typed, without a value joined to it by "=".
QString typedOption(const QString& argument) {
    // For messages: "--from=2024" is quoted as "--from", while a word with a single dash is quoted
    // whole.
    return argument.startsWith(u"--") ? argument.section(u'=', 0, 0) : argument;
}

// The name the parser knows an option by: without its dashes and a value joined by "=".
QString optionName(const QString& argument) {
    // The value is cut off first, then two dashes or one: "--yes=1" and "-yes" both give "yes".
    // The caller has checked that the word starts with a dash.
    const QString typed = argument.section(u'=', 0, 0);
    return typed.mid(typed.startsWith(u"--") ? 2 : 1);
}

// What the parser refused, in the tool's words: an option the command does not have, or a word
// that is no option; an option's missing value; a value given to a switch.
QString parseFault(const QCommandLineParser& parser, const QStringList& arguments,
                   const QString& command, const QList<QCommandLineOption>& valued) {
    auto notAnOption = [&](const QString& what) {
        return u"%1 no es una opción de %2"_s.arg(what, command);
    };
    // The order of the tests decides which fault is told when there are several: unknown options
    // come first, then stray words, missing values and values given to switches.
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
        // The parser reports the bare name, so the arguments are searched for the word that
        // produced it, to quote it with the dashes the user typed.
        for (const QString& argument : arguments)
            if (argument.startsWith(u'-') && optionName(argument) == unknown.constFirst())
                return notAnOption(typedOption(argument));
        // Reached when no argument matches the reported name; the message then shows it with two
        // dashes.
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
        // The first name is enough, because each option in valued is created with a single name.
        const QString& name = option.names().constFirst();
        // An option given n times must have n values. In "--from 2024-03-05 --from" the name is
        // counted twice and there is one value, so the second use is reported.
        if (parser.optionNames().count(name) > parser.values(option).size())
            return u"--%1 necesita un valor"_s.arg(name);
    }
    for (const QString& argument : arguments)
        if (argument.startsWith(u'-') && argument.contains(u'=') &&
            !takesValue(optionName(argument)))
            return u"%1 no lleva valor"_s.arg(typedOption(argument));
    // For a refusal that none of the tests above recognised, the parser's own text is better than
    // an empty message.
    return parser.errorText();
}

// Blanks around a number are allowed, so "1, 3" works, but an empty piece, as in "1,,3", is
// refused. The message quotes the whole list and not just the piece. The upper limit also bounds
// how many numbers one range can add.
int parseRow(const QString& text, const QString& list) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > kMaxRow)
        throw UsageError(u"\"%1\" no es una lista de números de fila como 1,3,5-7"_s.arg(list));
    return value;
}

} // namespace

QList<int> ParseRowList(const QString& text) {
    QList<int> rows;
    // Blank text is a valid list of no rows, not an error.
    if (text.trimmed().isEmpty())
        return rows;
    for (const QString& piece : text.split(u',')) {
        // The first dash splits a range: "5-7" gives 5 and 7. A piece such as "-3", "3-" or
        // "1-2-3" leaves a side that is no number, and parseRow refuses it.
        const qsizetype dash = piece.indexOf(u'-');
        if (dash < 0) {
            rows.push_back(parseRow(piece, text));
            continue;
        }
        const int first = parseRow(piece.left(dash), text);
        const int last = parseRow(piece.mid(dash + 1), text);
        if (last < first)
            throw UsageError(u"\"%1\": un intervalo va de la fila menor a la mayor"_s.arg(text));
        for (int row = first; row <= last; ++row)
            rows.push_back(row);
    }
    // unique drops only neighbouring repeats, so the sort must come first: "5-7,6,1" expands to 5,
    // 6, 7, 6, 1, is sorted to 1, 5, 6, 6, 7 and ends as 1, 5, 6, 7.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// check takes no options but --help.
CliOptions ParseCheckOptions(const QStringList& rest) {
    CliOptions options;
    options.command = CliCommand::Check;
    for (const QString& argument : rest) {
        // A default CliOptions has Help as its command. The loop never gets past the first
        // argument: it either returns here or throws below.
        if (argument == u"--help" || argument == u"-h")
            return CliOptions{};
        throw UsageError(u"%1 no es una opción de check"_s.arg(typedOption(argument)));
    }
    return options;
}

// The first argument must be the command, so the caller leaves out the program's name. An empty
// list is an error here and does not show the help.
CliOptions ParseCliOptions(const QStringList& arguments) {
    CliOptions options;
    if (arguments.isEmpty())
        throw UsageError(u"falta el comando: search, send o check"_s);

    // Help and version are decided by this word alone; whatever follows them is not looked at.
    const QString& command = arguments.constFirst();
    if (command == u"--help" || command == u"-h" || command == u"help")
        return options;
    if (command == u"--version") {
        options.command = CliCommand::Version;
        return options;
    }
    if (command == u"check")
        return ParseCheckOptions(arguments.mid(1));
    if (command == u"search")
        options.command = CliCommand::Search;
    else if (command == u"send")
        options.command = CliCommand::Send;
    else
        throw UsageError(
            u"comando desconocido \"%1\"; los comandos son search, send y check"_s.arg(command));
    const bool forSend = options.command == CliCommand::Send;

    // Each command knows its own options only, so that the other's are refused by name.
    QCommandLineParser parser;
    // Without this mode "-from" would be read as the joined short options f, r, o and m; with it,
    // one dash works like two.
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
    // The options that take a value are kept in one list, which registers them and also tells
    // parseFault which names may have "=". An option with a value that is left out of it would be
    // refused as unknown.
    QList<QCommandLineOption> valued{from, to, decimals};
    valued += forSend ? QList{branch, server} : QList{format, output};
    parser.addOptions(valued);
    // Registered for send alone, so search refuses --yes by name. It stays out of valued because
    // it takes no value.
    if (forSend)
        parser.addOption(yes);

    const QStringList rest = arguments.mid(1);
    // parse skips its first element as the program's name, so one is put in front; otherwise the
    // first option would be lost.
    const bool parsed = parser.parse(QStringList{u"zelma-cli"_s} + rest);
    // Help is looked at before the parser's verdict, so "search --help" with a mistyped option
    // beside it still shows the help instead of an error.
    if (parser.isSet(help)) {
        options.command = CliCommand::Help;
        return options;
    }
    // Words that are no options do not make parse fail, so they are tested separately; neither
    // command accepts any.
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
    // The parser knows just this command's options, so each branch asks only for the ones
    // registered for it above.
    if (forSend) {
        options.yes = parser.isSet(yes);
        // Assigning sets the optional even when the list is empty. A blank --branch is therefore a
        // choice of no rows, which differs from leaving the option out.
        for (const QString& text : parser.values(branch))
            options.branchRows = ParseRowList(text);
        for (const QString& text : parser.values(server))
            options.serverRows = ParseRowList(text);
    } else {
        // The name table unsets the format again, so "--format csv --format table" ends with the
        // text table.
        for (const QString& text : parser.values(format))
            options.format = parseFormat(text);
        // With "-" the output stays unset, just as when the option was never given. This flag
        // keeps the two apart, so that a format needing a file can be refused with a message that
        // fits.
        bool toStandardOutput = false;
        for (const QString& text : parser.values(output)) {
            // An empty name is refused even when a later --output gives a good one, since every
            // value is checked.
            if (text.isEmpty())
                throw UsageError(
                    u"--output necesita un nombre de archivo, o - para la salida estándar"_s);
            // "-" names standard output, as for most commands.
            toStandardOutput = text == u"-";
            options.output = toStandardOutput ? std::nullopt : std::optional<QString>(text);
        }
        // Tested after the loops, so the order of --format and --output on the command line does
        // not matter.
        if (needsFile(options.format) && toStandardOutput)
            throw UsageError(u"%1 no se escribe en la salida estándar: %2"_s.arg(
                QString::fromUtf16(ExportFormatInfoOf(*options.format).document),
                needsFileText(*options.format)));
    }

    // Covers a format that needs a file when no --output was given. For send the format is never
    // set, so the test does nothing there.
    if (needsFile(options.format) && !options.output)
        throw UsageError(needsFileText(*options.format));
    // One row cannot be sent in both directions: --branch 1,3 with --server 3-5 is refused because
    // of row 3. If one list is absent there is nothing to compare.
    if (options.branchRows && options.serverRows) {
        for (const int row : *options.branchRows)
            if (options.serverRows->contains(row))
                throw UsageError(u"la fila %1 está en --branch y también en --server"_s.arg(row));
    }
    return options;
}

// The defaults, ranges, option names and exit statuses are written out by hand here, so a change
// to CliOptions, ExitCode or the parsing above must be repeated in this text. It is a raw string:
// a closing parenthesis directly followed by a double quote would end it early.
QString CliHelpText() {
    return uR"(uso: zelma-cli search [OPCIONES]
     zelma-cli send --yes [OPCIONES] [--branch FILAS] [--server FILAS]
     zelma-cli check
     zelma-cli --help | --version

Compara los documentos de inventario de la sucursal de un periodo con los del servidor de
replicación, como "Buscar" en la ventana, y envía documentos como "Replicar los documentos".
Lee la misma configuración que la ventana: TrelvoCliente.ini junto al programa (o, si no lo
hay, el de la carpeta del cliente de replicación que anotó el instalador), las fuentes de la
conexión y los ajustes de la base de datos de la empresa.

search  escribe las filas que mostraría la ventana, numeradas, con los valores de ambos lados,
        y después los totales del resumen.
send    busca de la misma manera y después replica la propuesta (las filas mostradas y
        marcadas): los documentos de la sucursal a la cola de replicación, los del servidor
        pidiéndolos al servidor. Escribe el resumen de lo enviado.
check   comprueba la conexión paso a paso, sin cambiar ni escribir nada: el archivo ini, las
        fuentes de la conexión, la biblioteca cliente de Firebird, la base de datos, sus
        ajustes, la dirección del servidor de replicación, la conexión TCP y el saludo. Dice
        qué leyó en cada paso y si falló; termina con el estado de salida del primer paso que
        falló (3, 4 o 5).
--version  escribe la versión del programa.

Opciones de search y send (por omisión, como en la ventana):
  --from FECHA         primer día del periodo, aaaa-mm-dd (por omisión: el primero del mes)
  --to FECHA           último día del periodo (por omisión: hoy)
  --decimals N         decimales de los importes, de 1 a 5, para comparar y mostrar (2)
  --amounts, --no-amounts    muestra las diferencias de importes ("Diferencias de importes";
                             por omisión no)
  --status, --no-status      muestra las diferencias de estatus ("Diferencias de estatus"; sí)
  --lines, --no-lines        muestra las diferencias en el número de partidas ("Diferencias en
                             número de partidas"; sí)
  --missing, --no-missing    muestra los documentos que faltan de un lado ("Si no existe"; sí)

Opciones de search:
  --format table|csv|xlsx
                       table: una tabla alineada en el formato regional del usuario (por
                       omisión). csv: CSV para programas (RFC 4180, UTF-8 sin marca de orden
                       de bytes, fin de línea CRLF), fechas aaaa-mm-dd y números simples (punto
                       decimal, sin separador de miles) sea cual sea el formato regional; el
                       resumen va a la salida de errores. Cada texto va tal como está guardado,
                       sin cambiar nada: un campo entre comillas dobles lleva sus comillas
                       duplicadas, y al leerlo según RFC 4180 se recupera el texto exacto. Un
                       texto que empieza con =, +, -, @ no se neutraliza: para abrirlo en una
                       hoja de cálculo, use la exportación de la ventana o --format xlsx.
                       xlsx: un libro de Excel (necesita --output) con las filas, los valores
                       distintos resaltados y una hoja "Resumen" con el periodo, la sucursal,
                       el servidor, la hora de la búsqueda y los totales
  --output ARCHIVO     escribe en ARCHIVO lo que search escribiría en la salida estándar:
                       la tabla con el resumen y las notas (sin colores) o el CSV; con xlsx,
                       el libro, y el resumen y las notas siguen en la salida estándar. El
                       archivo se escribe entero o no se toca: si no se puede escribir, el
                       anterior queda como estaba, se dice por qué en la salida de errores y
                       el estado de salida es 7. Con - se escribe en la salida estándar, como
                       sin --output (no con xlsx).

Opciones de send:
  --yes                confirma el envío; sin ella no se envía nada
  --branch FILAS       envía al servidor los documentos de la sucursal de esas filas (p. ej.
                       1,3,5-7)
  --server FILAS       pide al servidor los documentos de esas filas
                       Con --branch o --server, las demás filas mostradas quedan sin marcar.
                       Los números de fila son los que escribe search con las mismas opciones.

Los mensajes de la herramienta van a la salida de errores, uno por línea, como [título] texto.
Mientras corre una búsqueda, su avance se muestra en la salida de errores como una línea que se
actualiza cuando esa salida es una terminal, y nada en otro caso. Los textos que llegan a la
terminal no llevan caracteres de control: cada uno se muestra como un espacio.

Estado de salida:
  0  hecho
  1  una falla inesperada
  2  la línea de comandos está mal
  3  la base de datos de la empresa o su configuración (archivo ini, conexión, ajustes)
  4  no se puede llegar al servidor de replicación, o se cortó la conexión
  5  el servidor de replicación rechazó, o su respuesta no se pudo usar
  6  send sin --yes: no se envió nada
  7  no se pudo escribir un archivo: el de --output, o el historial de envíos con lo
     enviado (el anterior queda como estaba; lo enviado sí se envió)
)"_s;
}
