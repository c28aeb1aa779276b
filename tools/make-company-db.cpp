// Creates a company database for trying the tool out and for the server peer's copies:
// the schema, generated documents, the branch list and the settings the tool reads.
#include "fixture/CompanyFixture.h"
#include "seams/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

using namespace Qt::StringLiterals;

// Reads the command line, checks it, and then fills a new database through one CompanyFixture:
// default settings and branch, the settings and branches given as options, and last the generated
// documents. The fixture is closed before the file is shared with the server. Messages about bad
// input and failures go to stderr, and the closing count to stdout. The exit code is 2 for bad
// usage, 1 when the database work throws a ZelmaError and 0 on success.
int main(int argc, char* argv[]) {
    EndOnStopRequestOutsideDatabase();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Creates a company database file with generated inventory documents."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"path"_s, u"The database file to create."_s);
    const QCommandLineOption documents(u"documents"_s, u"Documents to generate."_s, u"n"_s,
                                       u"200"_s);
    const QCommandLineOption seed(u"seed"_s, u"Seed of the generator."_s, u"n"_s, u"1"_s);
    const QCommandLineOption from(u"from"_s,
                                  u"First date (yyyy-MM-dd); default: the first day "
                                  u"of last month."_s,
                                  u"date"_s);
    const QCommandLineOption to(u"to"_s, u"Last date (yyyy-MM-dd); default: today."_s, u"date"_s);
    const QCommandLineOption setting(
        u"setting"_s, u"A settings-tree value: folders and name joined by '/', then '='."_s,
        u"Folder/name=value"_s);
    const QCommandLineOption branch(u"branch"_s, u"A branch: id:kind:status."_s, u"id:L:A"_s);
    const QCommandLineOption bare(u"bare"_s, u"No default settings and branch."_s);
    const QCommandLineOption replace(u"replace"_s, u"Replace an existing file."_s);
    const QCommandLineOption share(u"share"_s, u"Let the Firebird server's user open the file."_s);
    parser.addOptions({documents, seed, from, to, setting, branch, bare, replace, share});
    // Ends the program itself for --help and for an unknown option, so the code below sees only
    // options declared above.
    parser.process(app);

    QTextStream err(stderr);
    if (parser.positionalArguments().size() != 1) {
        err << parser.helpText();
        return 2;
    }
    const QString path = parser.positionalArguments().constFirst();
    if (QFile::exists(path)) {
        if (!parser.isSet(replace)) {
            err << "The file exists; use --replace to replace it.\n";
            return 2;
        }
        QFile::remove(path);
    }

    GeneratorOptions options;
    bool ok = true;
    options.documents = parser.value(documents).toInt(&ok);
    // The seed gets a flag of its own because each conversion overwrites the flag it is given;
    // with a shared one, a good seed would hide a bad document count.
    const bool seedOk = [&] {
        bool fine = false;
        options.seed = parser.value(seed).toUInt(&fine);
        return fine;
    }();
    const QDate today = QDate::currentDate();
    // Goes to the first of this month and then one month back, so 2024-03-15 gives 2024-02-01 and
    // a day in January gives 1 December. Text that is no ISO date gives an invalid date, which the
    // check below refuses.
    options.from = parser.isSet(from) ? QDate::fromString(parser.value(from), Qt::ISODate)
                                      : QDate(today.year(), today.month(), 1).addMonths(-1);
    options.to = parser.isSet(to) ? QDate::fromString(parser.value(to), Qt::ISODate) : today;
    if (!ok || !seedOk || options.documents < 0 || !options.from.isValid() ||
        !options.to.isValid()) {
        err << "Invalid number or date.\n";
        return 2;
    }

    try {
        CompanyFixture fixture(path);
        if (!parser.isSet(bare)) {
            fixture.writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"servidor"_s}, u"127.0.0.1"_s);
            fixture.writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"puerto"_s}, u"4445"_s);
            fixture.writeSetting({u"Trelvo"_s, u"replicación"_s, u"usar_todos_los_almacenes"_s},
                                 u"Si"_s);
            fixture.writeSetting({u"Sucursal"_s}, u"1"_s);
            fixture.addBranch(1, u"L"_s, u"A"_s);
        }
        for (const QString& entry : parser.values(setting)) {
            // The first '=' divides the entry, so later ones stay in the value. The test below
            // refuses both a missing '=' (-1) and an empty name (0).
            const qsizetype equals = entry.indexOf(u'=');
            if (equals <= 0) {
                err << "A setting is Folder/name=value: " << entry << '\n';
                return 2;
            }
            // "Trelvo/Config_Cliente/puerto=4445" becomes a path of three parts and the value
            // "4445".
            fixture.writeSetting(entry.left(equals).split(u'/'), entry.mid(equals + 1));
        }
        for (const QString& entry : parser.values(branch)) {
            const QStringList parts = entry.split(u':');
            bool idOk = false;
            // value(0) is used rather than an index, and the count of parts is checked before
            // parts[1] and parts[2] are read. "2:L:A" passes; "2:L" and "x:L:A" are refused.
            const int id = parts.value(0).toInt(&idOk);
            if (parts.size() != 3 || !idOk) {
                err << "A branch is id:kind:status: " << entry << '\n';
                return 2;
            }
            fixture.addBranch(id, parts[1], parts[2]);
        }
        const auto made = fixture.generate(options);
        // Closed here and not left to the destructor, so that sharing works on a file this program
        // no longer holds open.
        fixture.close();
        if (parser.isSet(share))
            ShareWithServer(path);
        QTextStream(stdout) << made.size() << " documents written to " << path << '\n';
    } catch (const ZelmaError& error) {
        err << error.message() << '\n';
        return 1;
    }
    return 0;
}
