#include "SampleWorld.h"

#include "fixture/CompanyFixture.h"
#include "support/FaultProxy.h"
#include "support/SmallDisk.h"
#include "support/StopSignals.h"
#include "support/Workbook.h"

#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Outputs that differ are shown as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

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
    "Total de docs en el servidor: 24\n"
    "\n"
    "Folios repetidos:\n"
    "  1  Ajuste de inventario físico X00000106: Folio repetido en el servidor (2 documentos)\n";

// All four kinds and three decimals: the thousandth that hides at two decimals shows. Dates and
// amounts are written for machines, whatever the locale.
const char kCsv[] =
    "#,Nat,Concepto,Folio,Motivo,Sel,Fecha,Cancelado,Almacén,Ptds,Importe,SelSrv,FechaSrv,CanceladoSrv,AlmacénSrv,PtdsSrv,ImporteSrv\r\n"
    "1,E,Ajuste de inventario físico,X00000106,Partidas,1,2024-05-12,N,Almacén general,1,700.000,0,,N,Tienda centro,2,700.000\r\n"
    "2,E,AJUSTE DE INVENTARIO FÍSICO,X00000107,No existe,0,,,,,,1,2024-05-01,N,Tienda centro,2,46.990\r\n"
    "3,S,Devolución a proveedor,X00000104,Partidas,1,2024-05-10,N,Bodega norte,2,750.000,0,,N,Bodega norte,3,750.000\r\n"
    "4,E,Entrada por compra,X00000101,Costo,1,2024-05-07,N,Almacén general,2,1579.200,0,,N,Almacén general,2,1579.201\r\n"
    "5,E,Entrada por traspaso,X00000102,Costo,1,2024-05-08,N,Bodega norte,1,980.500,0,,N,Bodega norte,1,980.600\r\n"
    "6,S,Salida por consumo interno de la sucursal y mermas,X00000105,No existe,1,2024-05-11,N,Almacén general,1,12345.670,0,,,,,\r\n"
    "7,S,Salida por traspaso,X00000103,Estatus,1,2024-05-09,N,Almacén general,1,312.750,0,,S,Almacén general,1,312.750\r\n";

const char kCsvSummary[] =
    "[Aviso del sistema] Hay 1 documentos diferentes en la sucursal\n"
    "Hay 6 documentos diferentes en el servidor\n"
    "\n"
    "Total de docs en la sucursal: 23\n"
    "Total de docs en el servidor: 24\n"
    "Folios repetidos:\n"
    "  1  Ajuste de inventario físico X00000106: Folio repetido en el servidor (2 documentos)\n";

// The shown rows of the small world as a send lists them, by the way each goes.
const char kRow1[] = "  1  Ajuste de inventario físico X00000106: de la sucursal al servidor\n";
const char kRow2[] = "  2  AJUSTE DE INVENTARIO FÍSICO X00000107: del servidor a la sucursal\n";
const char kRow3[] = "  3  Devolución a proveedor X00000104: de la sucursal al servidor\n";
const char kRow4[] = "  4  Salida por consumo interno de la sucursal y mermas X00000105: de la sucursal al servidor\n";
const char kRow5[] = "  5  Salida por traspaso X00000103: de la sucursal al servidor\n";
const char kSent[] = "\nEnviados:\n";
const char kNotSent[] = "No enviados, el envío terminó antes de llegar a ellos:\n";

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
    // The summary keeps out of the CSV document; no progress line reaches a pipe.
    EXPECT_EQ(csv.err, QString::fromUtf8(kCsvSummary));
}

TEST(CommandLine, SearchWritesTheReportToAFileAsCsvOrWorkbook) {
    SampleWorld world;
    world.startPeer();

    const QString csvPath = world.path(QStringLiteral("diferencias.csv"));
    const ProgramRun csv = world.cli(
        Args(QStringLiteral("search --format csv --amounts --decimals 3 --output ") + csvPath));
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_EQ(csv.out, QString());
    EXPECT_EQ(csv.err, QString::fromUtf8(kCsvSummary));
    QFile written(csvPath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), QString::fromUtf8(kCsv));

    const QString bookPath = world.path(QStringLiteral("diferencias.xlsx"));
    const ProgramRun xlsx = world.cli(
        Args(QStringLiteral("search --format xlsx --amounts --decimals 3 --output ") + bookPath));
    EXPECT_EQ(xlsx.exitCode, 0) << xlsx.err.toStdString();
    // The summary is printed; the rows are in the workbook.
    EXPECT_TRUE(xlsx.out.startsWith(QStringLiteral("Hay 1 documentos diferentes en la sucursal\n")))
        << xlsx.out.toStdString();
    const QJsonObject book = ReadWorkbook(bookPath);
    const QJsonObject rows = WorkbookSheet(book, QStringLiteral("Diferencias"));
    EXPECT_EQ(rows.value(u"maxRow").toInt(), 2 + 7);
    // Row 4 of the CSV: the amount a thousandth apart, as numbers with three decimals, filled.
    const QJsonObject branchAmount = WorkbookCell(rows, QStringLiteral("K6"));
    EXPECT_EQ(branchAmount.value(u"value").toDouble(), 1579.2);
    EXPECT_EQ(branchAmount.value(u"format").toString(), u"#,##0.000");
    EXPECT_EQ(WorkbookCell(rows, QStringLiteral("Q6")).value(u"value").toDouble(), 1579.201);
    EXPECT_EQ(branchAmount.value(u"fill").toString(), u"DCDCFF");
    EXPECT_EQ(WorkbookCell(rows, QStringLiteral("Q6")).value(u"fill").toString(), u"D6F0D6");
    EXPECT_EQ(WorkbookCell(rows, QStringLiteral("E6")).value(u"value").toString(), u"Costo");
    EXPECT_EQ(WorkbookCell(rows, QStringLiteral("G6")).value(u"value").toString(),
              u"2024-05-07T00:00:00");
    const QJsonObject resumen = WorkbookSheet(book, QStringLiteral("Resumen"));
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B1")).value(u"value").toString(),
              u"2024-05-01T00:00:00");
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B2")).value(u"value").toString(),
              u"2024-05-20T00:00:00");
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B3")).value(u"value").toString(), u"3");
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B7")).value(u"value").toInt(), 1);
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B8")).value(u"value").toInt(), 6);
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B9")).value(u"value").toInt(), 23);
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B10")).value(u"value").toInt(), 24);

    // A file that cannot be written is a failure of its own that names it.
    const ProgramRun refused =
        world.cli(Args(QStringLiteral("search --format xlsx --output /nonexistent-folder/d.xlsx")));
    EXPECT_EQ(refused.exitCode, 7);
    EXPECT_TRUE(refused.err.contains(
        QStringLiteral("No se pudo escribir el archivo /nonexistent-folder/d.xlsx")))
        << refused.err.toStdString();
}

TEST(CommandLine, SendQueuesAndRequestsTheProposalOrTheChosenRows) {
    SampleWorld world;
    world.startPeer();
    auto branchId = [&](const char* folio) {
        return world.documentId(world.branchPath(), QString::fromLatin1(folio));
    };

    // Nothing leaves without --yes, nor when a named row cannot send what it is named for.
    struct Refusal {
        const char* line;
        int exitCode;
        const char* message;
    };
    const Refusal refusals[] = {
        {"send", 6, "-> No (sin --yes)"},
        {"send --yes --branch 9", 2, "la fila 9 no se muestra (la búsqueda muestra 5)"},
        {"send --yes --branch 2", 2, "la fila 2 no tiene documento de la sucursal que enviar"},
        {"send --yes --server 4", 2, "la fila 4 no tiene documento del servidor que pedir"},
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
                                         "un documento del servidor a la sucursal\n") +
                              QString::fromUtf8(std::string(kSent) + kRow2 + kRow3));
    EXPECT_TRUE(subset.err.contains(QStringLiteral(
        "[Enviar inventarios] ¿Desea enviar los documentos marcados? -> Sí (--yes)")));
    EXPECT_EQ(world.queued(), QueueRowsFor({branchId("X00000104")}));

    // The proposal: every shown branch document, and the one only the server holds.
    const ProgramRun proposal = world.cli(Args(QStringLiteral("send --yes")));
    EXPECT_EQ(proposal.exitCode, 0) << proposal.err.toStdString();
    EXPECT_EQ(proposal.out,
              QStringLiteral("Se enviarán: \n4 documentos de la sucursal al "
                             "servidor\nun documento del servidor a la sucursal\n") +
                  QString::fromUtf8(std::string(kSent) + kRow1 + kRow2 + kRow3 + kRow4 + kRow5));
    QList<int> ids{branchId("X00000104"), branchId("X00000103"), branchId("X00000104"),
                   branchId("X00000105"), branchId("X00000106")};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(world.queued(), QueueRowsFor(ids));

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
        {"help", {}, "--help", 0, {}, "uso: zelma-cli search [OPCIONES]\n"},
        {"usage", {}, "search --yes", 2, {QStringLiteral("--yes no es una opción de search")}},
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
         {QStringLiteral("no dice qué sucursal es (ajuste \"Sucursal\")")}},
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
             w.startPeer(w.writePeerConfig(
                 QStringLiteral("stranger.conf"),
                 {{QStringLiteral("secret = .*"), QStringLiteral("secret = not the branch's")}}));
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

// The server's copy loses the server-only document between the search and the send: a
// second peer serves a copy without it, and the relay turns to that peer once the search's
// conversation has ended. The request is refused; what went before it stays sent, the rest
// is reported unsent, and the command says the server refused.
TEST(CommandLine, SendReportsARequestTheServerRefuses) {
    SampleWorld world;
    const int serverOnly = world.documentId(world.serverPath(), QStringLiteral("X00000107"));
    ASSERT_NE(serverOnly, 0);
    const QString thinnedPath = world.path(QStringLiteral("servidor/SIN-X00000107.FDB"));
    ASSERT_TRUE(QFile::copy(world.serverPath(), thinnedPath));
    RemoveDocument(thinnedPath, serverOnly);
    const QString thinnedRequests = world.path(QStringLiteral("servidor/solicitudes-sin.fdb"));
    world.startPeer();
    PeerProcess thinnedPeer(world.writePeerConfig(
        QStringLiteral("thinned.conf"),
        {{QStringLiteral("(?m)^database = .*"),
          QStringLiteral("database = servidor/SIN-X00000107.FDB")},
         {QStringLiteral("(?m)^requests_database = .*"),
          QStringLiteral("requests_database = servidor/solicitudes-sin.fdb")}}));
    ASSERT_NE(thinnedPeer.port(), 0);
    FaultProxy relay(world.peer->port());
    FaultProxy::Plan turn;
    turn.pattern = "FIN\r\n";
    turn.action = [&] { relay.setPeerPort(thinnedPeer.port()); };
    relay.addPlan(turn);
    world.pointAt(relay.port());

    const ProgramRun run = world.cli(Args(QStringLiteral("send --yes")));
    EXPECT_TRUE(relay.triggered());
    EXPECT_EQ(run.exitCode, 5) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Se enviarán: \nun documento de la sucursal al servidor\n"
                                      "0 documentos del servidor a la sucursal\n") +
                           QString::fromUtf8(std::string(kSent) + kRow1 + kNotSent + kRow2 + kRow3 +
                                             kRow4 + kRow5));
    EXPECT_TRUE(run.err.contains(QStringLiteral("4 documentos marcados no se enviaron")))
        << run.err.toStdString();
    EXPECT_TRUE(relay.waitIdle());
    EXPECT_TRUE(relay.lastToolBytes().endsWith("FIN\r\n"));

    // Row 1, walked before the refused request, is queued and committed; nothing was asked
    // of either server.
    EXPECT_EQ(world.queued(),
              QueueRowsFor({world.documentId(world.branchPath(), QStringLiteral("X00000106"))}));
    thinnedPeer.stop();
    const QString thinnedLog = thinnedPeer.log();
    EXPECT_TRUE(thinnedLog.contains(
        QStringLiteral("INV-ID %1 refused: no such document in branch").arg(serverOnly)))
        << thinnedLog.toStdString();
    EXPECT_EQ(RequestedRows(thinnedRequests), QStringList());
    EXPECT_EQ(world.requested(), QStringList());
}

// The queue refuses the third row of the walk: the send ends on the database's own message
// with no counts, as the window shows none, and still lists what went before the failure.
TEST(CommandLine, SendListsWhatWentBeforeADatabaseError) {
    SampleWorld world;
    const int refused = world.documentId(world.branchPath(), QStringLiteral("X00000104"));
    ASSERT_NE(refused, 0);
    {
        CompanyFixture branch(world.branchPath(), FixtureMode::Open);
        branch.execute(u"ALTER TABLE exp_sync_id ADD CONSTRAINT cola_rechaza CHECK (id <> "_qs +
                       QString::number(refused) + u')');
    }
    world.startPeer();
    const ProgramRun run = world.cli(Args(QStringLiteral("send --yes")));
    EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"[Zelma] "_qs) &&
                run.err.contains(u"COLA_RECHAZA"_qs, Qt::CaseInsensitive))
        << run.err.toStdString();
    EXPECT_EQ(run.out, QString::fromUtf8(std::string(kSent).substr(1) + kRow1 + kRow2 + kNotSent +
                                         kRow3 + kRow4 + kRow5));
    EXPECT_EQ(world.queued(),
              QueueRowsFor({world.documentId(world.branchPath(), QStringLiteral("X00000106"))}));
    EXPECT_EQ(world.requested().size(), 1);
}

// The server goes away between the search and the send, or during the send. The command
// fails with a message of what happened and the count of what was not sent; what was sent
// before stays sent, and a later run with the server back sends the rest.
TEST(CommandLine, SendFailsClearlyWhenTheServerGoesAway) {
    const std::string nothingSentText = std::string("Se enviarán: \n0 documentos de la sucursal "
                                                    "al servidor\n0 documentos del servidor a "
                                                    "la sucursal\n\n") +
                                        kNotSent + kRow1 + kRow2 + kRow3 + kRow4 + kRow5;
    const char* const nothingSent = nothingSentText.c_str();
    const std::string firstSentText = std::string("Se enviarán: \nun documento de la sucursal al "
                                                  "servidor\n0 documentos del servidor a la "
                                                  "sucursal\n") +
                                      kSent + kRow1 + kNotSent + kRow2 + kRow3 + kRow4 + kRow5;
    struct Case {
        const char* name;
        // Arms the relay between zelma-cli and the peer; one plan per connection, in order.
        std::function<void(FaultProxy&, SampleWorld&)> arm;
        int exitCode;
        const char* message; // on standard error
        const char* out;
        QStringList queued; // folios of the branch documents queued before the end
        const char* unsent;
    };
    const auto killPeerOn = [](const QByteArray& pattern, SampleWorld& world) {
        FaultProxy::Plan plan;
        plan.pattern = pattern;
        plan.action = [&world] { world.peer->kill(); };
        return plan;
    };
    const Case cases[] = {
        {"the address stops taking connections during the search",
         [](FaultProxy& relay, SampleWorld&) {
             FaultProxy::Plan plan;
             plan.pattern = "ZELMA\r\n";
             plan.action = [&relay] { relay.stopListening(); };
             relay.addPlan(plan);
         },
         4,
         "no se pudo llegar al servidor de replicación ",
         nothingSent,
         {},
         "5 documentos marcados no se enviaron"},
        // The send's connection is taken and dropped unanswered: the handshake reads no answer.
        {"the peer dies at the end of the search",
         [&](FaultProxy& relay, SampleWorld& world) {
             relay.addPlan(killPeerOn("FIN\r\n", world));
         },
         5,
         "[Aviso del sistema] Error\n",
         nothingSent,
         {},
         "5 documentos marcados no se enviaron"},
        {"the peer dies on the send's request",
         [&](FaultProxy& relay, SampleWorld& world) {
             // The search's connection goes through untouched.
             FaultProxy::Plan untouched;
             untouched.pattern = "FIN\r\n";
             relay.addPlan(untouched);
             relay.addPlan(killPeerOn("INV-ID\r\n", world));
         },
         4,
         "[Error de conexión] Desconectado: [10054]: ",
         firstSentText.c_str(),
         {QStringLiteral("X00000106")},
         "4 documentos marcados no se enviaron"},
    };
    REQUIRE_FIREBIRD_SERVER();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleWorld world;
        world.servePeerThroughServer();
        world.startPeer();
        FaultProxy relay(world.peer->port());
        c.arm(relay, world);
        world.pointAt(relay.port());

        const ProgramRun run = world.cli(Args(QStringLiteral("send --yes")));
        EXPECT_TRUE(relay.triggered());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.out, QString::fromUtf8(c.out));
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.unsent))) << run.err.toStdString();

        QList<int> queued;
        for (const QString& folio : c.queued)
            queued << world.documentId(world.branchPath(), folio);
        EXPECT_EQ(world.queued(), QueueRowsFor(queued));
        EXPECT_EQ(world.requested(), QStringList());

        // Nothing was lost: with the server back, the same command sends the whole proposal.
        world.startPeer();
        const ProgramRun again = world.cli(Args(QStringLiteral("send --yes")));
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_EQ(world.queued().size(), queued.size() + 4);
        const QString serverOnly =
            QString::number(world.documentId(world.serverPath(), QStringLiteral("X00000107")));
        EXPECT_EQ(world.requested(), QStringList{serverOnly + QStringLiteral(":3")});
    }
}

namespace {

// Whether the process has the embedded engine loaded: the client library loads it at the first
// attach of a local file, and installs its own SIGINT and SIGTERM handler then.
bool EngineLoaded(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libEngine12.so");
}

// Whether the process holds the file open.
bool HoldsFile(qint64 pid, const QString& path) {
    const QString file = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(descriptors.filePath(name)) == file)
            return true;
    return false;
}

// Waits until the process sits idle: no thread of it running or waiting for a processor, and
// no processor time used for 300 ms. False when it did not within 60 seconds.
bool WaitUntilIdle(qint64 pid) {
    QElapsedTimer waited;
    waited.start();
    qint64 last = -1;
    for (int quiet = 0; waited.elapsed() < 60000; QThread::msleep(100)) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        qint64 ticks = 0;
        bool running = false;
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // After the name, which may hold blanks: the state, then utime and stime 11 and 12
            // fields on.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 13)
                continue;
            running = running || fields[0] == "R";
            ticks += fields[11].toLongLong() + fields[12].toLongLong();
        }
        quiet = !running && ticks == last ? quiet + 1 : 0;
        if (quiet >= 3)
            return true;
        last = ticks;
    }
    return false;
}

// A loopback listener that takes connections and never answers them.
class SilentServer {
public:
    SilentServer() {
        mListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(mListener, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(mListener, 4), 0);
        ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &size);
        mPort = ntohs(address.sin_port);
    }
    ~SilentServer() {
        for (const int connection : mConnections)
            ::close(connection);
        ::close(mListener);
    }
    int port() const { return mPort; }
    // Takes the next connection; false when none came in time.
    bool accept(int timeoutMs) {
        pollfd ready{mListener, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1)
            return false;
        mConnections.push_back(::accept(mListener, nullptr, nullptr));
        return mConnections.back() >= 0;
    }

private:
    int mListener = -1;
    int mPort = 0;
    std::vector<int> mConnections;
};

} // namespace

// Ctrl+C, timeout(1), a service manager, a closed terminal or SSH session, Ctrl+\\ end either
// program at once, as they end any program: here while zelma-cli waits on a server that never
// answers (three minutes a wait) and while the window sits idle, both with the branch database
// attached. The database library's own handler used to take the signal, and the program went
// on. The window closes as its user closes it first: it keeps its layout.
TEST(CommandLine, AStopRequestEndsTheProgramsAtOnce) {
    SampleWorld world;
    SilentServer silent;
    world.pointAt(silent.port());
    const QString window = QDir(world.programFolder()).filePath(QStringLiteral("zelma"));
    ASSERT_TRUE(QFile::copy(kWindowProgram, window));
    QFile::setPermissions(window, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = world.programEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Whatever the window keeps for its user stays in the world.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), world.path(QStringLiteral("user")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), world.path(QStringLiteral("user")));
    const QString layout = world.path(QStringLiteral("user/Zelma/zelma.conf"));

    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        for (const bool isWindow : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (isWindow ? "the window" : "zelma-cli waiting on the server")
                         << ", signal " << signal);
            QFile::remove(layout);
            QProcess program;
            program.setProcessEnvironment(environment);
            KeepDefaultStopSignals(program);
            if (isWindow)
                program.start(window, {});
            else
                program.start(world.cliPath(), Args(QStringLiteral("search")));
            ASSERT_TRUE(program.waitForStarted());
            if (!isWindow) {
                ASSERT_TRUE(silent.accept(60000));
            }
            // Both hold the branch database attached, the window once it shows.
            const auto attached = [&] {
                return HoldsFile(program.processId(), world.branchPath());
            };
            QElapsedTimer waited;
            waited.start();
            while (!attached() && waited.elapsed() < 60000 && program.state() == QProcess::Running)
                QThread::msleep(20);
            ASSERT_TRUE(attached()) << program.readAllStandardError().toStdString();
            ASSERT_TRUE(EngineLoaded(program.processId()));
            // Its first activation over: a loaded machine can take longer than the grace for it.
            if (isWindow) {
                ASSERT_TRUE(WaitUntilIdle(program.processId()));
            }

            ::kill(pid_t(program.processId()), signal);
            QElapsedTimer ending;
            ending.start();
            const bool ended = program.waitForFinished(20000);
            EXPECT_TRUE(ended);
            if (!ended) {
                program.kill();
                program.waitForFinished();
                continue;
            }
            EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(program.exitCode(), signal);
            if (isWindow) {
                EXPECT_TRUE(QFile::exists(layout)) << "ended after " << ending.elapsed() << " ms";
            }
        }
    }
}

// Every stop a terminal sends (Ctrl+C, a closed terminal or SSH session, Ctrl+\\, timeout(1))
// while a send waits on the server's answer to a request: the connection is closed at once, the
// walk stops there, the program says what went and what did not, writes what went to the send
// history and then ends by the signal. What went stays queued whole; the unanswered request is
// not counted as sent.
TEST(CommandLine, AStopDuringASendTellsAndKeepsWhatWent) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(testing::Message() << "signal " << signal);
        SampleWorld world;
        world.startPeer();
        FaultProxy relay(world.peer->port());
        QProcess cli;
        std::atomic<qint64> pid{0};
        // The search's connection goes through untouched; the send's request meets silence.
        FaultProxy::Plan untouched;
        untouched.pattern = "FIN\r\n";
        relay.addPlan(untouched);
        FaultProxy::Plan request;
        request.pattern = "INV-ID\r\n";
        request.action = [&pid, signal] { ::kill(pid_t(pid.load()), signal); };
        request.then = FaultProxy::Then::Play;
        request.play = FaultProxy::Silence;
        relay.addPlan(request);
        world.pointAt(relay.port());

        QProcessEnvironment environment = world.programEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), world.path(QStringLiteral("user")));
        cli.setProcessEnvironment(environment);
        KeepDefaultStopSignals(cli);
        cli.start(world.cliPath(), Args(QStringLiteral("send --yes")));
        ASSERT_TRUE(cli.waitForStarted());
        pid = cli.processId();
        QElapsedTimer waited;
        waited.start();
        ASSERT_TRUE(cli.waitForFinished(60000));
        // Well before the read time-out of three minutes.
        EXPECT_LT(waited.elapsed(), 30000);
        EXPECT_TRUE(relay.triggered());
        EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(cli.exitCode(), signal);
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        EXPECT_EQ(out, QString::fromUtf8(std::string("Se enviarán: \nun documento de la sucursal "
                                                     "al servidor\n0 documentos del servidor a la "
                                                     "sucursal\n") +
                                         kSent + kRow1 + kNotSent + kRow2 + kRow3 + kRow4 + kRow5))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("el envío se detuvo"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("4 documentos marcados no se enviaron")))
            << err.toStdString();
        EXPECT_EQ(world.queued(), QueueRowsFor({world.documentId(world.branchPath(),
                                                                 QStringLiteral("X00000106"))}));
        EXPECT_EQ(world.requested(), QStringList());
        // The next search marks the document as sent.
        const QByteArray history = FileBytes(world.path(QStringLiteral("user/Zelma/enviados.txt")));
        EXPECT_TRUE(history.contains("\tX00000106\n")) << history.toStdString();
    }
}

// --output writes the whole file or leaves the old one: on a full disk every format says
// which file and why, in Spanish, and ends with its own exit status.
TEST(CommandLine, AnOutputFileThatCannotBeWrittenIsLeftAsItWasWithItsOwnExitStatus) {
    ZELMA_SMALL_DISK(disk, 64);
    SampleWorld world;
    world.startPeer();
    const char* formats[] = {"table", "csv", "xlsx"};
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const QString path = disk.filePath(QStringLiteral("diferencias.") + QLatin1String(format));
        PutFile(path, "el informe anterior");
    }
    disk.fill();
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const QString path = disk.filePath(QStringLiteral("diferencias.") + QLatin1String(format));
        const ProgramRun run =
            world.cli(Args(QStringLiteral("search --format ") + QLatin1String(format) +
                           QStringLiteral(" --output ") + path));
        EXPECT_EQ(run.exitCode, 7) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("No se pudo escribir el archivo ") + path +
                                     QStringLiteral(": no queda espacio en el disco")))
            << run.err.toStdString();
        EXPECT_EQ(FileBytes(path), QByteArray("el informe anterior"));
    }
    for (const QString& name : disk.leftovers())
        EXPECT_TRUE(name.startsWith(u"diferencias.") && !name.endsWith(u".tmp"))
            << name.toStdString();
}

// "--output -" is standard output, as without --output; a workbook needs a file.
TEST(CommandLine, OutputDashIsStandardOutput) {
    SampleWorld world;
    world.startPeer();
    const ProgramRun table = world.cli(Args(QStringLiteral("search --output -")));
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_EQ(table.out, QString::fromUtf8(kTable));
    EXPECT_FALSE(QFile::exists(QStringLiteral("-")));
    const ProgramRun csv =
        world.cli(Args(QStringLiteral("search --format csv --amounts --decimals 3 --output -")));
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_EQ(csv.out, QString::fromUtf8(kCsv));
    const ProgramRun xlsx = world.cli(Args(QStringLiteral("search --format xlsx --output -")));
    EXPECT_EQ(xlsx.exitCode, 2);
    EXPECT_TRUE(xlsx.err.contains(QStringLiteral("--format xlsx necesita --output ARCHIVO")))
        << xlsx.err.toStdString();
}

// Texts from the company database or the server reach the terminal only through the table's
// filter: an escape sequence in a concept shows as blanks in the table and in every note.
TEST(CommandLine, ControlCharactersInTextsNeverReachTheTerminal) {
    SampleWorld world;
    // On both sides, so that the documents still pair; the server's copy reaches the tool
    // through the peer.
    for (const QString& database : {world.branchPath(), world.serverPath()}) {
        CompanyFixture company(database, FixtureMode::Open);
        company.execute(QStringLiteral(
            "UPDATE conceptos_in SET nombre = 'Ajuste' || ASCII_CHAR(27) || '[2J' || "
            "ASCII_CHAR(7) || ' fisico' WHERE nombre LIKE 'Ajuste de inventario f%sico'"));
    }
    world.startPeer();
    const ProgramRun search = world.cli(Args(QStringLiteral("search")));
    EXPECT_EQ(search.exitCode, 0) << search.err.toStdString();
    const ProgramRun send = world.cli(Args(QStringLiteral("send --yes")));
    EXPECT_EQ(send.exitCode, 0) << send.err.toStdString();
    for (const QString& text : {search.out, search.err, send.out, send.err}) {
        for (const QChar c : text)
            EXPECT_TRUE(c == u'\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7F))
                << "control character " << int(c.unicode()) << " in " << text.toStdString();
    }
    // The table and the notes show the blanks in place: "Folios repetidos" after the search,
    // "Enviados" after the send.
    EXPECT_TRUE(search.out.contains(QStringLiteral("  Ajuste [2J  fisico X00000106: Folio")))
        << search.out.toStdString();
    EXPECT_TRUE(send.out.contains(
        QStringLiteral("  Ajuste [2J  fisico X00000106: de la sucursal al servidor")))
        << send.out.toStdString();
}

// The command line speaks Spanish: its help, its usage errors and its answers; the options
// keep their names.
TEST(CommandLine, HelpAndUsageErrorsAreInSpanish) {
    SampleWorld world;
    struct Case {
        const char* line;
        int exitCode;
        const char* text; // on standard output for help, else on standard error
    };
    const Case cases[] = {
        {"--help", 0, "  --output ARCHIVO     escribe en ARCHIVO lo que search escribiría"},
        {"--help", 0, "  7  no se pudo escribir un archivo: el de --output, o el historial"},
        {"--help", 0,
         "Un\n                       texto que empieza con =, +, -, @ no se neutraliza"},
        {"", 2,
         "zelma-cli: falta el comando: search, send o check\n(zelma-cli --help muestra el "
         "uso)\n"},
        {"buscar", 2, "comando desconocido \"buscar\"; los comandos son search, send y check"},
        {"search --from 2024-13-01", 2, "--from necesita una fecha escrita aaaa-mm-dd"},
        {"search --decimals 9", 2, "--decimals necesita un número entero de 1 a 5"},
        {"search --format pdf", 2, "--format es table, csv o xlsx, no \"pdf\""},
        {"search --output", 2, "--output necesita un valor"},
        {"search --amounts=1", 2, "--amounts no lleva valor"},
        {"search --format xlsx", 2, "--format xlsx necesita --output ARCHIVO"},
        {"send --branch 3-1", 2, "un intervalo va de la fila menor a la mayor"},
        {"send --branch x", 2, "no es una lista de números de fila como 1,3,5-7"},
        {"send --branch 2 --server 2", 2, "la fila 2 está en --branch y también en --server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ProgramRun run =
            world.cli(QString::fromLatin1(c.line).split(u' ', Qt::SkipEmptyParts));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        const QString& text = c.exitCode == 0 ? run.out : run.err;
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.text))) << text.toStdString();
    }
}

// A send whose history cannot be written still sends, and says so with exit status 7: the
// history's own message names the file and the reason.
TEST(CommandLine, ASendTheHistoryCannotKeepEndsWithItsOwnExitStatus) {
    SampleWorld world;
    world.startPeer();
    QTemporaryDir home;
    // A folder where the history's file should be: it can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Zelma/enviados.txt"))));
    QProcessEnvironment environment = world.programEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    const ProgramRun run =
        RunProgram(world.cliPath(), Args(QStringLiteral("send --yes --branch 3")), environment);
    EXPECT_EQ(run.exitCode, 7) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Se enviarán: \nun documento de la sucursal")))
        << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("[Historial de envíos] No se pudo leer el "
                                                "historial de envíos ") +
                                 home.filePath(QStringLiteral("Zelma/enviados.txt"))))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("los envíos de esta vez no quedaron en el "
                                                "historial de envíos")))
        << run.err.toStdString();
    EXPECT_EQ(world.queued().size(), 1);
}
