/*
 * Runs the real maker, peer and zelma-cli as child processes and checks their exit codes, their
 * output and the files they leave. Each test builds its own SampleWorld, whose constructor has
 * already run the maker once; a test that searches must start the peer first, which also points
 * the branch at the peer's port. Search results come back as CSV on standard output, with totals
 * and errors on standard error. Later maker runs on the same folder test how an existing world is
 * reused, made again or adapted to another locale.
 */
#include "SampleWorld.h"
#include "support/CsvRecords.h"

#include <QFileInfo>
#include <map>

namespace {

// The cells of one CSV row that the tests compare. The server's values stay text, so an empty cell
// remains distinct from a zero.
struct Shown {
    QString motive;
    bool sel;
    bool selSrv;
    QString almacenSrv;
    QString partidasSrv;
};

// The shown rows by "concept/folio".
std::map<QString, Shown> ShownRows(const ProgramRun& run) {
    std::map<QString, Shown> rows;
    const QList<QStringList> records = ParseCsv(run.out);
    // The failure is recorded here and an empty map returned, so the caller continues and its own
    // lookups fail as well.
    if (records.isEmpty()) {
        ADD_FAILURE() << "no CSV header";
        return rows;
    }
    const QStringList header = records.first();
    // A column missing from the header gives -1, for which value() returns an empty text instead
    // of reading out of range.
    auto column = [&](const char* name) { return header.indexOf(QString::fromUtf8(name)); };
    for (const QStringList& r : records.mid(1)) {
        EXPECT_EQ(r.size(), header.size());
        const QString key = r.value(column("Concepto")) + u'/' + r.value(column("Folio"));
        // Checked before the assignment below, which would silently replace an earlier row with
        // the same key.
        EXPECT_EQ(rows.count(key), 0u) << key.toStdString();
        rows[key] = {r.value(column("Motivo")), r.value(column("Sel")) == u"1",
                     r.value(column("SelSrv")) == u"1", r.value(column("AlmacénSrv")),
                     r.value(column("PtdsSrv"))};
    }
    return rows;
}

// The concept as the CSV is expected to show it, 50 characters long. A row with more or less of
// the text would have another key, and so be reported both as not shown and as unplanned.
const QString kLongConceptCut =
    QStringLiteral("Salida por consumo interno de la sucursal y mermas");

} // namespace

// The world the run command makes: a few hundred generated documents alike on both sides, and
// one planned difference of every kind, each shown with its motive.
TEST(SampleWorld, EveryPlannedDifferenceShowsWithItsMotive) {
    // The empty list replaces the default of 20 documents, so the maker uses its own number, which
    // the totals below count on.
    SampleWorld world{QStringList()};
    world.startPeer();

    // One expected row. The two ticks tell which side's document is selected: the one missing in
    // the branch has selSrv alone, the others have sel.
    struct Planned {
        const char* what;
        QString key;
        const char* motive;
        bool sel;
        bool selSrv;
        bool atTwoDecimals; // still a difference when amounts are compared to two decimals
    };
    // Keys compare with case, so the concept in capitals and its lower-case twin are two different
    // entries here.
    const Planned planned[] = {
        {"amount at the third decimal", QStringLiteral("Entrada por compra/X00000101"), "Costo",
         true, false, false},
        {"amount at the first decimal", QStringLiteral("Entrada por traspaso/X00000102"), "Costo",
         true, false, true},
        {"status", QStringLiteral("Salida por traspaso/X00000103"), "Estatus", true, false, true},
        {"number of lines", QStringLiteral("Devolución a proveedor/X00000104"), "Partidas", true,
         false, true},
        {"missing on the server", kLongConceptCut + QStringLiteral("/X00000105"), "No existe", true,
         false, true},
        {"missing in the branch", QStringLiteral("AJUSTE DE INVENTARIO FÍSICO/X00000107"),
         "No existe", false, true, true},
        // The server holds a second document under the key; its values end up in the row.
        {"duplicated key", QStringLiteral("Ajuste de inventario físico/X00000106"), "Partidas",
         true, false, true},
    };

    // The same world is searched twice. A difference in the third decimal shows at three decimals
    // and must vanish at two, while the other planned rows show both times.
    for (const int decimals : {3, 2}) {
        SCOPED_TRACE(decimals);
        // Over both months: the generated documents never show, so only the planned ones do.
        const ProgramRun run = world.cli({QStringLiteral("search"), QStringLiteral("--format"),
                                          QStringLiteral("csv"), QStringLiteral("--amounts"),
                                          QStringLiteral("--decimals"), QString::number(decimals),
                                          QStringLiteral("--from"), QStringLiteral("2024-04-01"),
                                          QStringLiteral("--to"), QStringLiteral("2024-05-20")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // 300 generated, six alike under the two concepts that differ in case, six planned;
        // the server lacks one of them and holds two more.
        EXPECT_TRUE(run.err.contains(QStringLiteral("Total de docs en la sucursal: 312\n")))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("Total de docs en el servidor: 313")));

        // A copy to be used up: each planned row is erased once checked, and whatever is left was
        // not planned.
        std::map<QString, Shown> rows = ShownRows(run);
        for (const Planned& p : planned) {
            SCOPED_TRACE(p.what);
            const auto it = rows.find(p.key);
            if (decimals == 2 && !p.atTwoDecimals) {
                EXPECT_TRUE(it == rows.end()) << "shown at two decimals";
                continue;
            }
            // Ends the test here, since the checks below read through the iterator.
            ASSERT_TRUE(it != rows.end()) << "not shown";
            EXPECT_EQ(it->second.motive, QString::fromUtf8(p.motive));
            EXPECT_EQ(it->second.sel, p.sel);
            EXPECT_EQ(it->second.selSrv, p.selSrv);
            rows.erase(it);
        }
        for (const auto& [key, row] : rows)
            ADD_FAILURE() << "unplanned difference " << key.toStdString() << " "
                          << row.motive.toStdString();
    }

    // Without --amounts and over May alone, the duplicated key still shows, as its motive is the
    // number of lines and not the amount.
    const ProgramRun run =
        world.cli({QStringLiteral("search"), QStringLiteral("--format"), QStringLiteral("csv"),
                   QStringLiteral("--from"), QStringLiteral("2024-05-01"), QStringLiteral("--to"),
                   QStringLiteral("2024-05-20")});
    const std::map<QString, Shown> rows = ShownRows(run);
    const auto duplicated = rows.find(QStringLiteral("Ajuste de inventario físico/X00000106"));
    ASSERT_TRUE(duplicated != rows.end());
    // These are the values of the second server document under the key, which replaced those of
    // the first.
    EXPECT_EQ(duplicated->second.almacenSrv, QStringLiteral("Tienda centro"));
    EXPECT_EQ(duplicated->second.partidasSrv, QStringLiteral("2"));
}

TEST(SampleWorld, ConnectionSourcesDisagreeAndTheRegistryNamesTheDatabase) {
    SampleWorld world;
    // A file that can't be opened yields an empty text, so the checks on its content fail too.
    auto read = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QString::fromUtf8(file.readAll());
    };

    // The maker was given the program folder as an option, and writes the ini file there, beside
    // the copied zelma-cli.
    const QString ini =
        read(QDir(world.programFolder()).filePath(QStringLiteral("TrelvoCliente.ini")));
    EXPECT_EQ(ini,
              QStringLiteral("[trelvo_cliente]\r\nconexion=Muestra\r\ndb_empresa=MUESTRA\r\n"));

    // The registry's folder for the connection is the world's own datos. Joined with the ini's
    // db_empresa, MUESTRA, it leads to datos/MUESTRA.FDB, the branch database that must exist
    // below.
    const QString registry = read(world.path(QStringLiteral("registry.reg")));
    EXPECT_TRUE(registry.contains(QStringLiteral(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsip\\Conexiones\\Muestra]")));
    EXPECT_TRUE(registry.contains(QStringLiteral("\"Directorio de datos\"=\"%1/\"")
                                      .arg(world.path(QStringLiteral("datos")))));
    // The XML knows the same connection but gives another folder, outside the world, so the two
    // sources can be told apart by the folder a program ends up with.
    const QString xml = read(world.path(QStringLiteral("appdata/Microsip/ProgramData.xml")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Muestra>")));
    EXPECT_TRUE(xml.contains(
        QStringLiteral("<Directorio_de_datos>/srv/microsip/datos/</Directorio_de_datos>")));
    EXPECT_TRUE(QFile::exists(world.branchPath()));

    // The secret is in the peer's file, which only its owner may read.
    EXPECT_EQ(QFileInfo(world.path(QStringLiteral("peer.conf"))).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // The path stands in single quotes, so a shell that reads this file takes it literally.
    const QString environment = read(world.path(QStringLiteral("environment")));
    EXPECT_TRUE(environment.contains(QStringLiteral("export ZELMA_REGISTRY_FILE='%1'")
                                         .arg(world.path(QStringLiteral("registry.reg")))));
}

TEST(SampleWorld, MadeOnceThenReused) {
    SampleWorld world;
    EXPECT_TRUE(world.maker.out.startsWith(QStringLiteral("Made the sample world")));
    const QFileInfo made(world.branchPath());

    // The folder goes last, after the options; with no options the maker gets the folder alone.
    auto runMaker = [&](const QStringList& options) {
        return RunProgram(kMakerProgram, options + QStringList{world.folder()},
                          world.environment());
    };
    // The stamp is in place, so the maker reports that it uses the world instead of making it.
    const ProgramRun again = runMaker({});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("Using the sample world")));
    const QFileInfo reused(world.branchPath());
    EXPECT_EQ(reused.lastModified(), made.lastModified());
    EXPECT_EQ(reused.size(), made.size());

    // A world whose making was cut short has no stamp: it is made again.
    ASSERT_TRUE(QFile::remove(world.path(QStringLiteral("world.txt"))));
    // The first line of the output tells the two cases apart, and the stamp must be back for the
    // next run to reuse the world.
    const ProgramRun remade = runMaker({QStringLiteral("--documents"), QStringLiteral("3")});
    EXPECT_EQ(remade.exitCode, 0) << remade.err.toStdString();
    EXPECT_TRUE(remade.out.startsWith(QStringLiteral("Made the sample world")));
    EXPECT_TRUE(QFile::exists(world.path(QStringLiteral("world.txt"))));

    struct Fault {
        QStringList options;
        int exitCode;
        const char* message;
    };
    // Each value is wrong in its own way: a date not written as year-month-day, a port above
    // 65535, and a negative count.
    const Fault faults[] = {
        {{QStringLiteral("--today"), QStringLiteral("20.05.2024")}, 2, "--today must be a date"},
        {{QStringLiteral("--port"), QStringLiteral("70000")}, 2, "--port must be a whole number"},
        {{QStringLiteral("--documents"), QStringLiteral("-1")}, 2, "--documents must be"},
    };
    // The world in the folder is complete at this point, so the exit code 2 comes from the option
    // and not from the state of the folder.
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.message);
        const ProgramRun run = runMaker(f.options);
        EXPECT_EQ(run.exitCode, f.exitCode);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(f.message))) << run.err.toStdString();
    }
}

// On a machine whose number format writes decimals with a comma the run command's world works
// as anywhere: the maker sets the peer to the locale's separator, and the amounts arrive exact,
// the third decimal's difference included. Reused under another locale, the world's peer
// follows it.
TEST(SampleWorld, ThePeerWritesNumbersAsTheToolsLocaleReadsThem) {
    SampleWorld world{{QStringLiteral("--documents"), QStringLiteral("20")},
                      QStringLiteral("es_ES.UTF-8")};
    // Reads the file anew at each call, because the maker rewrites it between the first check and
    // the last.
    auto peerConfig = [&world] {
        QFile file(world.path(QStringLiteral("peer.conf")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    };
    // The line breaks on both sides make this match the whole line, not a part of a longer
    // setting.
    EXPECT_TRUE(peerConfig().contains(QStringLiteral("\ndecimal_separator = ,\n")));
    world.startPeer();
    const ProgramRun run =
        world.cli(QStringList{QStringLiteral("search"), QStringLiteral("--format"),
                              QStringLiteral("csv"), QStringLiteral("--amounts"),
                              QStringLiteral("--decimals"), QStringLiteral("3")} +
                  kMayRange);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("Error al recibir los datos")));

    const QList<QStringList> records = ParseCsv(run.out);
    ASSERT_FALSE(records.isEmpty());
    const QStringList header = records.first();
    const qsizetype folio = header.indexOf(QStringLiteral("Folio"));
    const qsizetype branchAmount = header.indexOf(QStringLiteral("Importe"));
    const qsizetype serverAmount = header.indexOf(QStringLiteral("ImporteSrv"));
    // Found by its folio, so the test doesn't depend on the order of the rows.
    const auto third = std::find_if(records.begin(), records.end(), [&](const QStringList& r) {
        return r.value(folio) == QStringLiteral("X00000101");
    });
    ASSERT_NE(third, records.end()) << run.out.toStdString();
    // Read the Spanish way from the wire, written for machines in the CSV whatever the locale:
    // three decimals after a point, no group separator, a thousandth apart.
    const QRegularExpression plain(QStringLiteral(R"(^\d+\.\d{3}$)"));
    const QString branchText = third->value(branchAmount);
    const QString serverText = third->value(serverAmount);
    EXPECT_TRUE(plain.match(branchText).hasMatch()) << branchText.toStdString();
    EXPECT_TRUE(plain.match(serverText).hasMatch()) << serverText.toStdString();
    // With three decimals assured above, dropping the point gives whole thousandths: 100.001
    // becomes 100001 and 100.000 becomes 100000, a difference of exactly 1 with no floating point
    // involved. The server's amount must be the larger one.
    auto thousandths = [](QString text) { return text.remove(u'.').remove(u',').toLongLong(); };
    EXPECT_EQ(thousandths(serverText) - thousandths(branchText), 1);

    // Replaces the world's Spanish locale for this one run; the world object keeps its own.
    QProcessEnvironment mexico = world.environment();
    mexico.insert(QStringLiteral("LC_ALL"), QStringLiteral("es_MX.UTF-8"));
    const ProgramRun reused = RunProgram(kMakerProgram, {world.folder()}, mexico);
    EXPECT_EQ(reused.exitCode, 0) << reused.err.toStdString();
    // Reusing the world was enough to turn the comma into a point; the documents were not made
    // again for it.
    EXPECT_TRUE(peerConfig().contains(QStringLiteral("\ndecimal_separator = .\n")));
}
