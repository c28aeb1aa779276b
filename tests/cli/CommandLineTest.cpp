#include "SampleWorld.h"

#include "fixture/CompanyFixture.h"

#include <functional>

namespace {

QStringList Args(const QString& line, const QStringList& more = kMayRange) {
    return line.split(u' ', Qt::SkipEmptyParts) + more;
}

// Whole lines of output, kept as the programs print them.
// clang-format off

// The small world's shown rows with the window's default check boxes: the amount differences
// stay hidden, and the long concept is cut to the fifty characters the table keeps.
const char kTable[] =
    "Documento                                                                        | Sucursal                                                   | Servidor\n"
    "#  Nat  Concepto                                            Folio      Motivo    | Sel  Fecha     Cancelado  Almacén          Ptds    Importe | Sel  Fecha     Cancelado  Almacén          Ptds  Importe\n"
    "1  E    Ajuste de inventario físico                         X00000106  Partidas  | x    12/05/24  N          Almacén general     1     700.00 |                N          Tienda centro       2   700.00\n"
    "2  E    AJUSTE DE INVENTARIO FÍSICO                         X00000107  No existe |                                                            | x    01/05/24  N          Tienda centro       2    46.99\n"
    "3  S    Devolución a proveedor                              X00000104  Partidas  | x    10/05/24  N          Bodega norte        2     750.00 |                N          Bodega norte        3   750.00\n"
    "4  S    Salida por consumo interno de la sucursal y mermas  X00000105  No existe | x    11/05/24  N          Almacén general     1  12,345.67 |\n"
    "5  S    Salida por traspaso                                 X00000103  Estatus   | x    09/05/24  N          Almacén general     1     312.75 |                S          Almacén general     1   312.75\n"
    "\n"
    "Hay 1 documentos diferentes en la sucursal\n"
    "Hay 5 documentos diferentes en el servidor\n"
    "\n"
    "Total de docs en la sucursal: 23\n"
    "Total de docs en el servidor: 24\n";

// All four kinds and three decimals: the thousandth that hides at two decimals shows.
const char kCsv[] =
    "#,Nat,Concepto,Folio,Motivo,Sel,Fecha,Cancelado,Almacén,Ptds,Importe,SelSrv,FechaSrv,CanceladoSrv,AlmacénSrv,PtdsSrv,ImporteSrv\r\n"
    "1,E,Ajuste de inventario físico,X00000106,Partidas,1,12/05/24,N,Almacén general,1,700.000,0,,N,Tienda centro,2,700.000\r\n"
    "2,E,AJUSTE DE INVENTARIO FÍSICO,X00000107,No existe,0,,,,,,1,01/05/24,N,Tienda centro,2,46.990\r\n"
    "3,S,Devolución a proveedor,X00000104,Partidas,1,10/05/24,N,Bodega norte,2,750.000,0,,N,Bodega norte,3,750.000\r\n"
    "4,E,Entrada por compra,X00000101,Costo,1,07/05/24,N,Almacén general,2,\"1,579.200\",0,,N,Almacén general,2,\"1,579.201\"\r\n"
    "5,E,Entrada por traspaso,X00000102,Costo,1,08/05/24,N,Bodega norte,1,980.500,0,,N,Bodega norte,1,980.600\r\n"
    "6,S,Salida por consumo interno de la sucursal y mermas,X00000105,No existe,1,11/05/24,N,Almacén general,1,\"12,345.670\",0,,,,,\r\n"
    "7,S,Salida por traspaso,X00000103,Estatus,1,09/05/24,N,Almacén general,1,312.750,0,,S,Almacén general,1,312.750\r\n";

const char kCsvSummary[] =
    "[Aviso del sistema] Hay 1 documentos diferentes en la sucursal\n"
    "Hay 6 documentos diferentes en el servidor\n"
    "\n"
    "Total de docs en la sucursal: 23\n"
    "Total de docs en el servidor: 24\n";

// clang-format on

} // namespace

TEST(CommandLine, SearchPrintsTheShownRowsAsTableOrCsvWithTheSummary) {
    SampleWorld world;
    world.startPeer();

    const ProgramRun table = world.cli(Args(QStringLiteral("search")));
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_EQ(table.out, QString::fromUtf8(kTable));
    EXPECT_EQ(table.err, QString());

    const ProgramRun csv =
        world.cli(Args(QStringLiteral("search --format csv --amounts --decimals 3")));
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_EQ(csv.out, QString::fromUtf8(kCsv));
    // The summary keeps out of the CSV document.
    EXPECT_EQ(csv.err, QString::fromUtf8(kCsvSummary));
}

TEST(CommandLine, SendQueuesAndRequestsTheProposalOrTheChosenRows) {
    SampleWorld world;
    world.startPeer();
    auto branchId = [&](const char* folio) {
        return world.documentId(world.branchPath(), QString::fromLatin1(folio));
    };
    auto queueRow = [](int id) { return QStringLiteral("1012:%1:U").arg(id); };

    // Nothing leaves without --yes, nor when a named row cannot send what it is named for.
    struct Refusal {
        const char* line;
        int exitCode;
        const char* message;
    };
    const Refusal refusals[] = {
        {"send", 6, "-> No (no --yes)"},
        {"send --yes --branch 9", 2, "row 9 is not shown (the search shows 5)"},
        {"send --yes --branch 2", 2, "row 2 has no branch document to send"},
        {"send --yes --server 4", 2, "row 4 has no server document to ask for"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.line);
        const ProgramRun run = world.cli(Args(QString::fromLatin1(r.line)));
        EXPECT_EQ(run.exitCode, r.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(r.message))) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
        EXPECT_EQ(world.queued(), QStringList());
    }

    // A chosen subset: row 3's branch document up, row 2's server document down.
    const ProgramRun subset = world.cli(Args(QStringLiteral("send --yes --branch 3 --server 2")));
    EXPECT_EQ(subset.exitCode, 0) << subset.err.toStdString();
    EXPECT_EQ(subset.out, QStringLiteral("Se enviarán: \nun documento de la sucursal al servidor\n"
                                         "un documento del servidor a la sucursal\n"));
    EXPECT_TRUE(subset.err.contains(
        QStringLiteral("[Enviar inventarios] ¿Desea enviar los documentos marcados? -> Yes")));
    EXPECT_EQ(world.queued(), QStringList{queueRow(branchId("X00000104"))});

    // The proposal: every shown branch document, and the one only the server holds.
    const ProgramRun proposal = world.cli(Args(QStringLiteral("send --yes")));
    EXPECT_EQ(proposal.exitCode, 0) << proposal.err.toStdString();
    EXPECT_EQ(proposal.out, QStringLiteral("Se enviarán: \n4 documentos de la sucursal al "
                                           "servidor\nun documento del servidor a la sucursal\n"));
    QList<int> ids{branchId("X00000104"), branchId("X00000103"), branchId("X00000104"),
                   branchId("X00000105"), branchId("X00000106")};
    std::sort(ids.begin(), ids.end());
    QStringList expected;
    for (const int id : ids)
        expected << queueRow(id);
    EXPECT_EQ(world.queued(), expected);

    const QString serverOnly =
        QString::number(world.documentId(world.serverPath(), QStringLiteral("X00000107")));
    EXPECT_EQ(world.requested(),
              (QStringList{serverOnly + QStringLiteral(":3"), serverOnly + QStringLiteral(":3")}));
}

TEST(CommandLine, ExitCodesSayWhatFailed) {
    struct Case {
        const char* name;
        // Changes the world before the command runs; the peer is started afterwards unless
        // the case starts its own.
        std::function<void(SampleWorld&)> change;
        const char* line;
        int exitCode;
        QStringList messages; // lines expected on standard error
        const char* out = ""; // the start of standard output
    };
    const auto noPeer = [](SampleWorld& w) {
        w.startPeer();
        w.stopPeer();
    };
    const Case cases[] = {
        {"help", {}, "--help", 0, {}, "usage: zelma-cli search [OPTIONS]\n"},
        {"usage", {}, "search --yes", 2, {QStringLiteral("--yes is not an option of search")}},
        {"no ini file beside the program",
         [](SampleWorld& w) {
             QFile::remove(QDir(w.programFolder()).filePath(QStringLiteral("TrelvoCliente.ini")));
         },
         "search",
         3,
         {QStringLiteral("[Error al conectar] ")}},
        {"no branch identifier",
         [](SampleWorld& w) {
             CompanyFixture branch(w.branchPath(), FixtureMode::Open);
             branch.writeSetting({QStringLiteral("Sucursal")}, QString());
         },
         "search",
         3,
         {QStringLiteral("names no branch (setting \"Sucursal\")")}},
        {"branch query refused",
         [](SampleWorld& w) {
             CompanyFixture branch(w.branchPath(), FixtureMode::Open);
             branch.execute(
                 QStringLiteral("REVOKE SELECT ON doctos_in_det FROM ROLE usuario_microsip"));
         },
         "search",
         3,
         // The summary of what was reached comes first, then the database's own message.
         {QStringLiteral("[Aviso del sistema] Hay 0 documentos diferentes en la sucursal"),
          QStringLiteral("Total de docs en el servidor: 24"), QStringLiteral("[Zelma] ")}},
        {"server not listening", noPeer, "search", 4, {QStringLiteral("[Error de conexión] ")}},
        {"server not listening, send",
         noPeer,
         "send --yes",
         4,
         {QStringLiteral("[Error de conexión] ")}},
        {"handshake refused",
         [](SampleWorld& w) {
             QFile original(w.path(QStringLiteral("peer.conf")));
             ASSERT_TRUE(original.open(QIODevice::ReadOnly));
             QString text = QString::fromUtf8(original.readAll());
             text.replace(QRegularExpression(QStringLiteral("secret = .*")),
                          QStringLiteral("secret = not the branch's"));
             const QString path = w.path(QStringLiteral("stranger.conf"));
             QFile config(path);
             ASSERT_TRUE(config.open(QIODevice::WriteOnly));
             config.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
             config.write(text.toUtf8());
             config.close();
             w.startPeer(path);
         },
         "search",
         5,
         {QStringLiteral("[Aviso del sistema] ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleWorld world;
        if (c.change)
            c.change(world);
        if (world.port == 0)
            world.startPeer();
        const ProgramRun run = world.cli(Args(QString::fromLatin1(c.line)));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        for (const QString& message : c.messages)
            EXPECT_TRUE(run.err.contains(message)) << run.err.toStdString();
        if (*c.out) {
            EXPECT_TRUE(run.out.startsWith(QString::fromUtf8(c.out))) << run.out.toStdString();
        }
        if (c.exitCode != 0) {
            EXPECT_EQ(run.out, QString()) << run.out.toStdString();
        }
        EXPECT_EQ(world.queued(), QStringList());
    }
}
