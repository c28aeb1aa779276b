// The whole search: bBuscarClick over an embedded branch database while the replication peer
// serves its own copy on loopback. The baseline is the branch query alone through the db layer
// plus the peer's query alone over its copy.
#include "BenchSupport.h"
#include "PeerDatabases.h"
#include "ReplicationServer.h"
#include "db/BranchQuery.h"
#include "fixture/CompanyFixture.h"
#include "link/HandshakeTexts.h"
#include "recon/Search.h"
#include "recon/Workspace.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSecret = QStringLiteral("secreto-de-medicion");
constexpr int kBranchId = 7;
const QDate kFrom(2024, 1, 1);
const QDate kTo(2024, 12, 31);

class FixedPage : public InventoryPage {
public:
    QDate desde() const override { return kFrom; }
    QDate hasta() const override { return kTo; }
    int decimales() const override { return 2; }
    void setBuscarEnabled(bool) override {}
    void setRepLocalEnabled(bool) override {}
};

// Takes the search's progress as the window would, at its usual pace.
class CountingProgress : public ProgressSink {
public:
    void showProgress(const QString&, int) override { ++reports; }
    void endProgress() override {}
    int reports = 0;
};

QString dataFolder() {
    const QByteArray folder = qgetenv("ZELMA_BENCH_DATA");
    const QString path = folder.isEmpty()
                             ? QDir::temp().filePath(QStringLiteral("zelma-bench-%1").arg(getuid()))
                             : QString::fromLocal8Bit(folder);
    QDir().mkpath(path);
    return path;
}

// The branch's books from a seed, and the server's copy of them with some documents cancelled
// since and some that only the server has. Made once per size and kept, since making them
// takes far longer than searching them.
struct Databases {
    QString branch;
    QString server;
};

Databases makeDatabases(int documents) {
    const QString folder = dataFolder();
    Databases paths{QDir(folder).filePath(QStringLiteral("BRANCH-%1.FDB").arg(documents)),
                    QDir(folder).filePath(QStringLiteral("SERVER-%1.FDB").arg(documents))};
    if (QFileInfo::exists(paths.branch) && QFileInfo::exists(paths.server))
        return paths;
    QFile::remove(paths.branch);
    QFile::remove(paths.server);
    const QString building = paths.branch + QStringLiteral(".part");
    QFile::remove(building);
    {
        CompanyFixture branch(building);
        branch.addBranch(kBranchId, QStringLiteral("L"), QStringLiteral("A"));
        branch.writeSetting({QStringLiteral("Sucursal")}, QString::number(kBranchId));
        branch.writeSetting({HandshakeSettingTop(), HandshakeSettingSub(), HandshakeSettingName()},
                            HandshakeSettingValue(kSecret));
        branch.writeSetting({QStringLiteral("Trelvo"), QStringLiteral("Config_Cliente"),
                             QStringLiteral("servidor")},
                            QStringLiteral("127.0.0.1"));
        branch.generate({1, documents, kFrom, kTo});
        branch.close();
    }
    const QString serverPart = paths.server + QStringLiteral(".part");
    QFile::remove(serverPart);
    QFile::copy(building, serverPart);
    {
        CompanyFixture server(serverPart, FixtureMode::Open);
        server.execute(QStringLiteral("update doctos_in set cancelado='S' "
                                      "where mod(docto_in_id, 37)=0"));
        server.generate({2, documents / 20, kFrom, kTo});
        server.close();
    }
    QFile::rename(serverPart, paths.server);
    QFile::rename(building, paths.branch);
    return paths;
}

// The same statement the branch load uses, read value by value.
double branchQueryAlone(CompanyDatabase& db) {
    Query& query = db.Query;
    query.close();
    const auto start = std::chrono::steady_clock::now();
    query.setSql(BranchQuery());
    query.setParamDate(0, kFrom);
    query.setParamDate(1, kTo);
    query.execute();
    qint64 sum = 0;
    for (; !query.eof(); query.next()) {
        sum += query.asInt(0) + query.asText(1).size() + query.asText(2).size() +
               query.asText(3).size() + query.asDate(4).day() + query.asText(5).size() +
               query.asText(6).size() + query.asInt(7) + query.asCurrency(8);
    }
    benchmark::DoNotOptimize(sum);
    const double seconds = bench::secondsSince(start);
    query.close();
    return seconds;
}

double peerQueryAlone(const QString& serverPath) {
    BranchCopy copy(serverPath);
    const auto start = std::chrono::steady_clock::now();
    qint64 count = 0;
    copy.documents(
        kFrom, kTo, u'.', [] {},
        [&count](const std::vector<WireValue>& row) { count += row.size(); });
    benchmark::DoNotOptimize(count);
    return bench::secondsSince(start);
}

void BM_WholeSearch(benchmark::State& state) {
    const int documents = bench::rows(100000, 500);
    const Databases paths = makeDatabases(documents);

    PeerConfig config;
    config.port = 0;
    config.pingIntervalMs = 0;
    config.requestsDatabase = QDir(dataFolder()).filePath(QStringLiteral("REQUESTS.FDB"));
    config.branches.push_back({QString::number(kBranchId), paths.server, kSecret});
    ReplicationServer peer(config, [](const QString&) {});
    peer.start();

    bench::SilentUserInterface ui;
    Workspace ws(ui);
    ConnectionParameters parameters;
    parameters.userName = QStringLiteral("SYSDBA");
    ws.db.fbDatabase.setDatabaseName(paths.branch);
    ws.db.fbDatabase.setConnectionParameters(parameters);
    ws.db.fbDatabase.connect();
    StartTransactions(ws.db);
    ws.settings.fServidor = QStringLiteral("127.0.0.1");
    ws.settings.fPuerto = QString::number(peer.port());
    ws.link.readTimeoutMs = 60000;
    AttachDifferenceView(*ws.mLocal, *ws.mSrv, ws.flags);
    CountingProgress progress;
    ws.progress.setSink(&progress);
    FixedPage page;

    for (auto _ : state) {
        double figure = 1e9, branch = 1e9, server = 1e9;
        // Interleaved rounds, the best of each kept; the first warms the page caches.
        for (int round = 0; round < 3; ++round) {
            branch = std::min(branch, branchQueryAlone(ws.db));
            server = std::min(server, peerQueryAlone(paths.server));
            ui.boxes = 0;
            const auto start = std::chrono::steady_clock::now();
            bBuscarClick(ws, page);
            figure = std::min(figure, bench::secondsSince(start));
            // The summary is the one box a good search shows.
            if (ui.boxes != 1 || !ui.last.startsWith(QStringLiteral("Aviso del sistema")) ||
                ws.totSrv <= 0)
                state.SkipWithError(ui.last.toStdString().c_str());
        }
        bench::report(state, figure, branch + server);
        state.counters["branch_ms"] = branch * 1000.0;
        state.counters["server_ms"] = server * 1000.0;
        state.counters["documents"] = documents;
        state.counters["totSrv"] = ws.totSrv;
        state.counters["difLoc"] = ws.difLoc;
        state.counters["difSrv"] = ws.difSrv;
        state.counters["progress_reports"] = progress.reports;
    }
    ws.db.fbDatabase.disconnect();
    peer.stop();
}

} // namespace

BENCHMARK(BM_WholeSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

ZELMA_BENCHMARK_MAIN()
