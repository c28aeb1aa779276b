// Makes the sample world the README's run command opens: a branch's company database, the
// server's copy of it with one planned difference of every kind, the replication client's ini
// file, both connection sources, and the replication server peer's configuration.
#include "fixture/CompanyFixture.h"
#include "link/HandshakeTexts.h"
#include "seams/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

// Builds a folder in which a branch database and a server copy differ in planned ways, together
// with the configuration that leads the tool and the server peer to them. The branch is made first
// and closed, its file is copied, and the copy is then edited using the documents that makeBranch
// returns. The seed ties the parts together: the branch's handshake setting and the peer's
// configuration both derive their secret from it. The stamp file records the seed and is written
// last, so a later run can tell a finished world and reuse it.
const QString kCompany = u"MUESTRA"_s;
// The ini file, ProgramData.xml and the registry file all name the connection by this text, so it
// is kept in one place.
const QString kConnection = u"Muestra"_s;
// Has to be the same in the branch's row, in its "Sucursal" setting and in the section name of
// peer.conf.
const int kBranchId = 3;
const QString kLongConcept =
    u"Salida por consumo interno de la sucursal y mermas autorizadas por gerencia"_s;
// Differs from a concept of the generator in letter case only.
const QString kUpperConcept = u"AJUSTE DE INVENTARIO FÍSICO"_s;
const QString kLowerConcept = u"Ajuste de inventario físico"_s;

// The files a world consists of, relative to its folder; only these are ever removed.
const QStringList kWorldFiles{
    u"datos/MUESTRA.FDB"_s, u"servidor/MUESTRA.FDB"_s, u"servidor/solicitudes.fdb"_s,
    u"peer.conf"_s,         u"registry.reg"_s,         u"appdata/Microsip/ProgramData.xml"_s,
    u"TrelvoCliente.ini"_s, u"environment"_s,          u"world.txt"_s,
};
// Written last: a folder without it holds a world whose making was cut short.
const QString kStamp = u"world.txt"_s;

// Marks mistakes in the command line. As it is also a ZelmaError, main must catch it before the
// base class, or the help text and exit code 2 would be lost.
class UsageError : public ZelmaError {
public:
    using ZelmaError::ZelmaError;
};

// Creates the parent folders first, so callers may name files in folders that don't exist yet. A
// write that takes fewer bytes than given counts as a failure.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw ZelmaError(u"Cannot write %1: %2"_s.arg(path, file.errorString()));
}

// Inside single quotes a shell treats every character as plain text except the quote itself, so
// each quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString& text) {
    return u'\'' + QString(text).replace(u"'"_s, u"'\\''"_s) + u'\'';
}

QString xmlEscaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Backslashes are doubled first. In the other order, the backslash put before each quote would be
// doubled too, and the quote would end the value early.
QString regEscaped(const QString& text) {
    return QString(text).replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s);
}

// Amounts are in hundredths, one entry for each line: {153420, 4500} is two lines of 1534.20 and
// 45.00. The id isn't set here; it is known once the document has been added.
FixtureDocument document(const QString& conceptName, const QString& folio, QDate date,
                         QList<qint64> lineCents, const QString& warehouse,
                         const QString& nature = u"E"_s) {
    FixtureDocument d;
    d.conceptName = conceptName;
    d.folio = folio;
    d.date = date;
    d.lineCents = std::move(lineCents);
    d.warehouse = warehouse;
    d.nature = nature;
    return d;
}

// The lines go before their document, so that at no step is a line left pointing at a document
// that is gone.
void deleteDocument(CompanyFixture& fixture, int id) {
    fixture.execute(u"delete from doctos_in_det where docto_in_id = %1"_s.arg(id));
    fixture.execute(u"delete from doctos_in where docto_in_id = %1"_s.arg(id));
}

// The same document (same id) with other contents.
void replaceDocument(CompanyFixture& fixture, FixtureDocument changed) {
    // The old rows must go first, because the new document takes the same id.
    deleteDocument(fixture, changed.id);
    fixture.addDocument(changed);
}

struct WorldOptions {
    QString folder;
    quint32 seed = 1;
    int documents = 300;
    // Has no default, so the caller must set a valid date: makeBranch divides by its day of the
    // month.
    QDate today;
};

// Ids of the branch documents that the server's copy then changes.
struct Planned {
    // Whole documents are kept, not just ids, because makeServerCopy edits a copy of the contents
    // and writes it back under the same id.
    FixtureDocument thirdDecimal;
    FixtureDocument firstDecimal;
    FixtureDocument status;
    FixtureDocument lines;
    FixtureDocument branchOnly;
    // Unlike the others, this one stays as it is on the server, where a second document joins it.
    FixtureDocument duplicated;
};

QString secretFor(quint32 seed) {
    QRandomGenerator random(seed ^ 0x5a17u);
    return u"muestra-%1"_s.arg(random.generate64(), 16, 16, QChar(u'0'));
}

// Fills the branch database and returns the planned documents with their ids. The column change
// comes before any document is added, and the database is closed at the end because the caller
// copies the file next.
Planned makeBranch(const WorldOptions& options, const QString& path) {
    CompanyFixture branch(path);
    // Amounts with more than two decimals, so that a difference can hide below the second.
    branch.execute(u"alter table doctos_in_det alter column costo_total type numeric(18, 4)"_s);

    branch.addBranch(kBranchId, u"L"_s, u"A"_s, u"Sucursal Centro"_s);
    branch.addBranch(1, u"P"_s, u"A"_s, u"Matriz"_s);
    branch.addBranch(9, u"L"_s, u"I"_s, u"Sucursal cerrada"_s);
    branch.writeSetting({u"Sucursal"_s}, QString::number(kBranchId));
    branch.writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"servidor"_s}, u"127.0.0.1"_s);
    branch.writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"puerto"_s}, u"4445"_s);
    branch.writeSetting({u"Trelvo"_s, u"replicación"_s, u"usar_todos_los_almacenes"_s}, u"Si"_s);
    // The value is computed from the same seed that writePeerConfig uses. Changing the seed on one
    // side only would leave the two secrets different.
    branch.writeSetting({HandshakeSettingTop(), HandshakeSettingSub(), HandshakeSettingName()},
                        HandshakeSettingValue(secretFor(options.seed)));

    const QDate monthStart(options.today.year(), options.today.month(), 1);
    GeneratorOptions generator;
    generator.seed = options.seed;
    generator.documents = options.documents;
    // The generated documents start on the first of the previous month: for 2024-03-15 they run
    // from 2024-02-01 to 2024-03-15.
    generator.from = monthStart.addMonths(-1);
    generator.to = options.today;
    branch.generate(generator);

    // Spread over the current month up to the reference day, so the default range holds them.
    int day = 0;
    // Counts through the days of the month and starts again after the reference day: with today on
    // the 10th, the twelve documents below fall on days 1 to 10 and then 1 and 2. On the first of
    // a month they all share that day. The day is at least 1, so the division is never by zero.
    auto nextDate = [&] { return monthStart.addDays(day++ % options.today.day()); };
    const QString general = u"Almacén general"_s;
    const QString norte = u"Bodega norte"_s;

    // Equal on both sides: concepts that differ in letter case only, and the long name.
    for (int i = 1; i <= 3; ++i) {
        // Both documents of a pair carry the same folio, X00000001 to X00000003, while amounts and
        // warehouses differ. A comparison that ignored letter case in the concept would mix them
        // up.
        branch.addDocument(document(kUpperConcept, u"X%1"_s.arg(i, 8, 10, QChar(u'0')), nextDate(),
                                    {10000 * i}, norte));
        branch.addDocument(document(kLowerConcept, u"X%1"_s.arg(i, 8, 10, QChar(u'0')), nextDate(),
                                    {20000 * i}, general));
    }

    Planned planned;
    // Takes the document by value, stores the id the database gave it and returns it complete,
    // ready to be kept in Planned.
    auto add = [&](FixtureDocument d) {
        d.id = branch.addDocument(d);
        return d;
    };
    planned.thirdDecimal =
        add(document(u"Entrada por compra"_s, u"X00000101"_s, nextDate(), {153420, 4500}, general));
    planned.firstDecimal =
        add(document(u"Entrada por traspaso"_s, u"X00000102"_s, nextDate(), {98050}, norte));
    planned.status = add(
        document(u"Salida por traspaso"_s, u"X00000103"_s, nextDate(), {31275}, general, u"S"_s));
    planned.lines = add(document(u"Devolución a proveedor"_s, u"X00000104"_s, nextDate(),
                                 {50000, 25000}, norte, u"S"_s));
    planned.branchOnly =
        add(document(kLongConcept, u"X00000105"_s, nextDate(), {1234567}, general, u"S"_s));
    planned.duplicated = add(document(kLowerConcept, u"X00000106"_s, nextDate(), {70000}, general));
    // Closed before makeServerCopy copies the file, so that the copy isn't taken from a database
    // still in use.
    branch.close();
    return planned;
}

void makeServerCopy(const QString& branchPath, const QString& serverPath, const Planned& p,
                    const WorldOptions& options) {
    QDir().mkpath(QFileInfo(serverPath).absolutePath());
    // QFile::copy refuses to overwrite, so this relies on removeWorld having removed any earlier
    // copy.
    if (!QFile::copy(branchPath, serverPath))
        throw ZelmaError(u"Cannot copy %1 to %2"_s.arg(branchPath, serverPath));
    QFile::setPermissions(serverPath, QFile::ReadOwner | QFile::WriteOwner);
    // Opens the copied file as it is; the rows from the branch must stay, since the edits below
    // refer to their ids.
    CompanyFixture server(serverPath, FixtureMode::Open);

    // Amount one thousandth higher: equal at two decimals, different at three.
    server.execute(u"update doctos_in_det set costo_total = costo_total + 0.001 where "
                   "docto_in_det_id = (select min(docto_in_det_id) from doctos_in_det where "
                   "docto_in_id = %1)"_s.arg(p.thirdDecimal.id));
    FixtureDocument firstDecimal = p.firstDecimal;
    // 980.50 becomes 980.60, a difference that already shows at the first decimal.
    firstDecimal.lineCents = {98060};
    replaceDocument(server, firstDecimal);
    FixtureDocument status = p.status;
    // Only the cancelled mark changes; amounts, date and folio stay equal to the branch's.
    status.cancelled = u"S"_s;
    replaceDocument(server, status);
    // Same total over one more line.
    FixtureDocument lines = p.lines;
    // The second line of 250.00 is split into two of 125.00, so the total stays 750.00 while the
    // count of lines goes from two to three.
    lines.lineCents = {50000, 12500, 12500};
    replaceDocument(server, lines);
    deleteDocument(server, p.branchOnly.id);

    const QDate monthStart(options.today.year(), options.today.month(), 1);
    FixtureDocument serverOnly =
        document(kUpperConcept, u"X00000107"_s, monthStart, {4599, 100}, u"Tienda centro"_s);
    // The branch has no document with this folio, since its planned ones stop at X00000106. Its
    // date, the first of the month, is never after the reference day.
    server.addDocument(serverOnly);
    // A second document under the key of one both sides hold alike.
    FixtureDocument duplicate = p.duplicated;
    // The copied id belongs to the document that is already here, so it is cleared before the
    // second one is added. The two lines of 350.00 give the same total of 700.00 as the original's
    // single line.
    duplicate.id = 0;
    duplicate.warehouse = u"Tienda centro"_s;
    duplicate.lineCents = {35000, 35000};
    server.addDocument(duplicate);
    server.close();
}

void writeConnectionSources(const QString& folder) {
    const QDir dir(folder);
    const QString data = dir.absoluteFilePath(u"datos"_s) + u'/';
    // ProgramData.xml names the connection with another directory; the registry, which wins,
    // names the one that holds the database.
    const QString xml =
        u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<ProgramData><LocalMachine><Software><Microsip><Conexiones>\r\n"
        "  <%1><Nombre_del_servidor>localhost:3050</Nombre_del_servidor>"
        "<Directorio_de_datos>/srv/microsip/datos/</Directorio_de_datos>"
        "<Protocolo>2</Protocolo></%1>\r\n"
        "</Conexiones></Microsip></Software></LocalMachine></ProgramData>\r\n"_s.arg(
            xmlEscaped(kConnection));
    // The connection's name fills an opening and a closing tag, so it must be valid as an XML
    // element name; escaping alone would not allow a space in it.
    writeFile(dir.filePath(u"appdata/Microsip/ProgramData.xml"_s), xml.toUtf8());

    // As a 64-bit Windows exports it: the 32-bit programs' keys sit under WOW6432Node.
    const QString reg = u"Windows Registry Editor Version 5.00\r\n\r\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsip\\Conexiones\\%1]\r\n"
                        "\"Protocolo\"=dword:00000000\r\n"
                        "\"Nombre del servidor\"=\"\"\r\n"
                        "\"Directorio de datos\"=\"%2\"\r\n"_s.arg(kConnection, regEscaped(data));
    writeFile(dir.filePath(u"registry.reg"_s), reg.toUtf8());

    // The paths are absolute, so the file can be sourced from any directory, and quoted, so a
    // folder with blanks or quotes works. Both are put in by one arg call, which doesn't take a
    // percent sign inside a path for a marker.
    const QString environment =
        u"# Source this file before starting zelma or zelma-cli on the sample world.\n"
        "export ZELMA_COMMON_APPDATA=%1\nexport ZELMA_REGISTRY_FILE=%2\n"_s.arg(
            shellQuoted(dir.absoluteFilePath(u"appdata"_s)),
            shellQuoted(dir.absoluteFilePath(u"registry.reg"_s)));
    writeFile(dir.filePath(u"environment"_s), environment.toUtf8());
}

// Kept as one function because the same text goes into the world's folder and, with
// --program-folder, beside the tool.
QByteArray iniText() {
    return u"[trelvo_cliente]\r\nconexion=%1\r\ndb_empresa=%2\r\n"_s.arg(kConnection, kCompany)
        .toUtf8();
}

// The tool reads numbers only with the decimal separator of the number format it runs with,
// which is this program's too: the peer must write that one.
QString decimalSeparator() {
    const QString point = QLocale().decimalPoint();
    // Refuses a locale with another separator instead of writing a configuration whose numbers the
    // tool could not read.
    if (point != u"." && point != u",")
        throw ZelmaError(u"The number format of this locale (%1) writes decimals with \"%2\"; "
                         "the replication server writes them with \".\" or \",\" only"_s.arg(
                             QLocale().name(), point));
    return point;
}

void writePeerConfig(const QString& folder, quint32 seed) {
    const QString path = QDir(folder).filePath(u"peer.conf"_s);
    // The text is complete before the file is opened, so when decimalSeparator throws, an existing
    // peer.conf is not truncated. Address and port repeat the settings makeBranch writes into the
    // branch database.
    const QString text =
        u"# The replication server peer of the sample world.\n"
        "address = 127.0.0.1\nport = 4445\nblock_size = 50\n"
        "idle_timeout = 180\nping_interval = 30\n"
        "requests_database = servidor/solicitudes.fdb\n\n"
        "[branch %1]\ndatabase = servidor/%2.FDB\nsecret = %3\ndecimal_separator = %4\n"_s.arg(
            QString::number(kBranchId), kCompany, secretFor(seed), decimalSeparator());
    // Only the owner may read a file that holds a secret; create it so before writing.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        throw ZelmaError(u"Cannot write %1: %2"_s.arg(path, file.errorString()));
    file.write(text.toUtf8());
}

// The seed a world was made from, as its stamp records it.
quint32 worldSeed(const QString& folder) {
    // The secret in an existing world comes from the seed it was made with, so a reused world
    // takes the seed from here and not from the command line. A missing stamp, or one without a
    // seed line, is an error.
    QFile stamp(QDir(folder).filePath(kStamp));
    if (stamp.open(QIODevice::ReadOnly))
        for (const QByteArray& line : stamp.readAll().split('\n'))
            if (line.startsWith("seed="))
                return line.mid(5).trimmed().toUInt();
    throw ZelmaError(
        u"%1 names no seed; make the world again with --replace"_s.arg(stamp.fileName()));
}

void removeWorld(const QString& folder) {
    const QDir dir(folder);
    // Files that aren't there are passed over, so this also works on a new folder or a half-made
    // world. Folders and files not in the list stay.
    for (const QString& name : kWorldFiles)
        if (QFile::exists(dir.filePath(name)) && !QFile::remove(dir.filePath(name)))
            throw ZelmaError(u"Cannot remove %1"_s.arg(dir.filePath(name)));
}

void makeWorld(const WorldOptions& options) {
    // What is left of an earlier world goes first, stamp included, so a failure further down
    // leaves a folder that the next run makes again.
    removeWorld(options.folder);
    const QDir dir(options.folder);
    QDir().mkpath(dir.filePath(u"datos"_s));
    const QString branchPath = dir.filePath(u"datos/"_s + kCompany + u".FDB"_s);
    const Planned planned = makeBranch(options, branchPath);
    makeServerCopy(branchPath, dir.filePath(u"servidor/"_s + kCompany + u".FDB"_s), planned,
                   options);
    writeConnectionSources(options.folder);
    writeFile(dir.filePath(u"TrelvoCliente.ini"_s), iniText());
    writePeerConfig(options.folder, options.seed);
    // Comes after all other steps, since main takes its presence as proof of a finished world. Of
    // its three lines only the seed is read back.
    writeFile(dir.filePath(kStamp), u"seed=%1\ndocuments=%2\ntoday=%3\n"_s.arg(options.seed)
                                        .arg(options.documents)
                                        .arg(options.today.toString(Qt::ISODate))
                                        .toUtf8());
}

// Rewrites the setting in the branch's own database only; peer.conf and the server's copy keep
// what they have.
void setPort(const QString& folder, int port) {
    CompanyFixture branch(QDir(folder).filePath(u"datos/"_s + kCompany + u".FDB"_s),
                          FixtureMode::Open);
    branch.writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"puerto"_s}, QString::number(port));
    branch.close();
}

int toNumber(const QString& text, const QString& what, qint64 low, qint64 high) {
    bool ok = false;
    // Read as 64 bits so that the largest seed fits and the range is checked before narrowing. A
    // seed of 4294967295 leaves here as -1, and the cast to quint32 in main turns it back into
    // 4294967295.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        throw UsageError(u"%1 must be a whole number from %2 to %3, not \"%4\""_s.arg(what)
                             .arg(low)
                             .arg(high)
                             .arg(text));
    return int(value);
}

} // namespace

int main(int argc, char* argv[]) {
    EndOnStopRequestOutsideDatabase();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Makes the sample world in FOLDER, or reuses the one already there: the branch's "
        "company database (datos/), the server's copy with planned differences (servidor/), "
        "ProgramData.xml and a registry file that both name the connection, the replication "
        "client's ini file, the server peer's configuration (peer.conf) and a shell file "
        "(environment) that points the tool at the connection sources."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"FOLDER"_s, u"Where the world is kept."_s);
    const QCommandLineOption seed(u"seed"_s, u"Seed of the generated documents."_s, u"n"_s, u"1"_s);
    const QCommandLineOption documents(
        u"documents"_s, u"Generated documents besides the planned ones."_s, u"n"_s, u"300"_s);
    const QCommandLineOption today(u"today"_s,
                                   u"The day the documents lead up to (yyyy-MM-dd); they start "
                                   "on the first of the month before. Default: today."_s,
                                   u"date"_s);
    const QCommandLineOption replace(u"replace"_s, u"Make the world again even if it exists."_s);
    const QCommandLineOption programFolder(
        u"program-folder"_s,
        u"Also write the replication client's ini file here, beside the tool."_s, u"folder"_s);
    const QCommandLineOption port(
        u"port"_s, u"Point the branch at the server peer listening on this loopback port."_s,
        u"port"_s);
    parser.addOptions({seed, documents, today, replace, programFolder, port});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        if (parser.positionalArguments().size() != 1)
            throw UsageError(u"Name one folder for the world."_s);
        WorldOptions options;
        // Made absolute once, so the messages and paths built from it don't depend on how the
        // folder was typed.
        options.folder = QDir(parser.positionalArguments().constFirst()).absolutePath();
        options.seed = quint32(toNumber(parser.value(seed), u"--seed"_s, 0, 0xFFFFFFFFLL));
        options.documents = toNumber(parser.value(documents), u"--documents"_s, 0, 100000);
        options.today = parser.isSet(today) ? QDate::fromString(parser.value(today), Qt::ISODate)
                                            : QDate::currentDate();
        if (!options.today.isValid())
            throw UsageError(u"--today must be a date written yyyy-MM-dd"_s);

        const QDir dir(options.folder);
        // Seed, document count and day take effect only when a world is made; a finished one keeps
        // its documents unless --replace is given.
        if (parser.isSet(replace) || !QFile::exists(dir.filePath(kStamp))) {
            makeWorld(options);
            out << "Made the sample world in " << options.folder << '\n';
        } else {
            // The locale may have changed since: the peer writes numbers as it asks now.
            writePeerConfig(options.folder, worldSeed(options.folder));
            out << "Using the sample world in " << options.folder << '\n';
        }
        // Runs for new and reused worlds alike. This ini file lies outside the list of world files
        // unless the folder is the world's own, so --replace doesn't remove it.
        if (parser.isSet(programFolder))
            writeFile(QDir(parser.value(programFolder)).filePath(u"TrelvoCliente.ini"_s),
                      iniText());
        if (parser.isSet(port)) {
            const int number = toNumber(parser.value(port), u"--port"_s, 1, 65535);
            // Comes after the world is made or found, because it opens the branch database that
            // must already be there.
            setPort(options.folder, number);
        }
    } catch (const UsageError& error) {
        err << error.message() << '\n' << parser.helpText();
        return 2;
    } catch (const ZelmaError& error) {
        err << error.message() << '\n';
        return 1;
    }
    return 0;
}
