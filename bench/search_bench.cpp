// The whole search: RunSearch, put in place, over an embedded branch database while the replication
// peer serves its own copy on loopback, at 100,000 and 1,000,000 documents a side. The baseline is
// the branch query alone through the db layer plus the peer's query alone over its copy. And
// the memory a whole search of a million documents a side takes: a child process searches,
// and its peak resident size grows from what it held before by so much per stored row.
#include "BenchSupport.h"
#include "PeerDatabases.h"
#include "ReplicationServer.h"
#include "app/MainInv.h"
#include "db/BranchQuery.h"
#include "fixture/CompanyFixture.h"
#include "link/HandshakeTexts.h"
#include "recon/Search.h"
#include "recon/Workspace.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

const QString kSecret = QStringLiteral("secreto-de-medicion");
constexpr int kBranchId = 7;
const QDate kFrom(2024, 1, 1);
const QDate kTo(2024, 12, 31);

const SearchRequest kRequest{kFrom, kTo, 2, {}};

// Takes the search's progress as the window would, at its usual pace.
class CountingProgress : public ProgressSink {
public:
    void showProgress(const QString&, int) override { ++reports; }
    void endProgress() override {}
    int reports = 0;
};

// Where the generated databases are kept between runs: beside the executable, in the build
// folder, unless ZELMA_BENCH_DATA names another.
QString dataFolder() {
    const QByteArray folder = qgetenv("ZELMA_BENCH_DATA");
    const QString path =
        folder.isEmpty()
            ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench-data"))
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
    Query query{db.fbViewTrans};
    query.setAutoStartTransaction(true);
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

// The peer on loopback serving the server's copy.
class Peer {
public:
    explicit Peer(const Databases& paths) : mServer(config(paths), [](const QString&) {}) {
        mServer.start();
    }
    ~Peer() { mServer.stop(); }
    int port() const { return mServer.port(); }

private:
    static PeerConfig config(const Databases& paths) {
        PeerConfig config;
        config.port = 0;
        config.pingIntervalMs = 0;
        config.requestsDatabase = QDir(dataFolder()).filePath(QStringLiteral("REQUESTS.FDB"));
        config.branches.push_back({QString::number(kBranchId), paths.server, kSecret});
        return config;
    }
    ReplicationServer mServer;
};

// The window's state for a search: connected to the branch database, pointed at the peer.
struct Searcher {
    bench::SilentUserInterface ui;
    Workspace ws{ui};
    // Takes progress as the window does, so that its cost is part of the figure.
    CountingProgress progress;
    Searcher(const QString& branchPath, int port) {
        ConnectionParameters parameters;
        parameters.userName = QStringLiteral("SYSDBA");
        ws.db().fbDatabase.setDatabaseName(branchPath);
        ws.db().fbDatabase.setConnectionParameters(parameters);
        ws.db().fbDatabase.connect();
        StartTransactions(ws.db());
        ws.settings().fServidor = QStringLiteral("127.0.0.1");
        ws.settings().fPuerto = QString::number(port);
        ws.link().readTimeoutMs = 600000;
        AttachDifferenceView(ws.comparison(), ws.serverTable(), ws.flags());
        // ZELMA_BENCH_NO_PROGRESS=1 leaves the meter without a sink, to weigh what progress costs.
        if (qEnvironmentVariableIntValue("ZELMA_BENCH_NO_PROGRESS") != 1)
            ws.progress().setSink(&progress);
    }
    ~Searcher() { ws.db().fbDatabase.disconnect(); }
    // Empty when the search went well: the summary is the one box a good search shows.
    QString search() {
        ui.boxes = 0;
        SearchOutcome outcome = RunSearch(ws, kRequest);
        PutSearchInPlace(ws, outcome);
        ShowSearchOutcome(ws.ui(), outcome);
        if (ui.boxes != 1 || !ui.last.startsWith(QStringLiteral("Aviso del sistema")) ||
            ws.counts().serverTotal <= 0)
            return ui.last.isEmpty() ? QStringLiteral("no summary") : ui.last;
        return {};
    }
};

int documentsFor(const benchmark::State& state) {
    return bench::smoke() ? 500 : int(state.range(0));
}

void BM_WholeSearch(benchmark::State& state) {
    const int documents = documentsFor(state);
    const Databases paths = makeDatabases(documents);
    Peer peer(paths);
    Searcher searcher(paths.branch, peer.port());
    Workspace& ws = searcher.ws;

    for (auto _ : state) {
        double figure = 1e9, branch = 1e9, server = 1e9, cpu = 0;
        // Interleaved rounds, the best of each kept; the first warms the page caches.
        for (int round = 0; round < (documents > 100000 ? 2 : 3); ++round) {
            branch = std::min(branch, branchQueryAlone(ws.db()));
            server = std::min(server, peerQueryAlone(paths.server));
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpuStart = std::clock();
            const QString failure = searcher.search();
            const double seconds = bench::secondsSince(start);
            if (seconds < figure) {
                figure = seconds;
                // The process's processor time, the peer's included: beside the cores there
                // are, the least the search could take.
                cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
            }
            if (!failure.isEmpty())
                state.SkipWithError(failure.toStdString().c_str());
        }
        bench::report(state, figure, branch + server);
        state.counters["branch_ms"] = branch * 1000.0;
        state.counters["server_ms"] = server * 1000.0;
        state.counters["search_cpu_ms"] = cpu * 1000.0;
        state.counters["documents"] = documents;
        state.counters["totSrv"] = ws.counts().serverTotal;
        state.counters["difLoc"] = ws.counts().branchDifferent;
        state.counters["difSrv"] = ws.counts().serverDifferent;
        state.counters["progress_reports"] = searcher.progress.reports;
    }
}

// The window's longest stall during a whole search of a million documents a side, through the
// real window offscreen: a timer on the window's thread ticks every few milliseconds and the
// largest gap between two ticks is the longest time the window could not paint or answer.
void BM_WindowStall(benchmark::State& state) {
    const int documents = documentsFor(state);
    const Databases paths = makeDatabases(documents);
    Peer peer(paths);
    bench::SilentUserInterface ui;
    TfMainInv window(&ui, [] { return kTo; });
    // The first activation's setup finds no connection sources here; the database is
    // connected below as the setup would have.
    window.FormActivate();
    Workspace& ws = window.workspace();
    ConnectionParameters parameters;
    parameters.userName = QStringLiteral("SYSDBA");
    ws.db().fbDatabase.setDatabaseName(paths.branch);
    ws.db().fbDatabase.setConnectionParameters(parameters);
    ws.db().fbDatabase.connect();
    StartTransactions(ws.db());
    ws.settings().fServidor = QStringLiteral("127.0.0.1");
    ws.settings().fPuerto = QString::number(peer.port());
    ws.link().readTimeoutMs = 600000;
    window.show();
    window.vFecha1->setDate(kFrom);
    window.vFecha2->setDate(kTo);
    QApplication::processEvents();

    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        qint64 longestEnd = 0;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (now - last > longest) {
                longest = now - last;
                longestEnd = now;
            }
            last = now;
            ++ticks;
        });
        ui.boxes = 0;
        clock.start();
        timer.start();
        const auto start = std::chrono::steady_clock::now();
        // The click returns when the search has ended, summary box included.
        window.bBuscar->click();
        const double seconds = bench::secondsSince(start);
        // The gap up to the end counts too.
        const qint64 now = clock.elapsed();
        if (now - last > longest) {
            longest = now - last;
            longestEnd = now;
        }
        timer.stop();
        if (ui.boxes != 1 || ws.counts().serverTotal <= 0)
            state.SkipWithError(ui.last.isEmpty() ? "no summary" : qPrintable(ui.last));
        state.counters["stall_ms"] = double(longest);
        // Where the longest gap ended, counted back from the end of the search.
        state.counters["stall_end_before_end_ms"] = double(now - longestEnd);
        state.counters["search_ms"] = seconds * 1000.0;
        state.counters["ticks"] = ticks;
        state.counters["documents"] = documents;
    }
    ws.db().fbDatabase.disconnect();
}

// The child's side of BM_SearchMemory: one search, then what it measured on one line of
// standard output. Runs only when started as that child.
int searchMemoryChild() {
    const QByteArray branch = qgetenv("ZELMA_BENCH_MEMORY_BRANCH");
    if (branch.isEmpty())
        return -1;
    Searcher searcher(QString::fromLocal8Bit(branch), qgetenv("ZELMA_BENCH_MEMORY_PORT").toInt());
    // The program as it stands before any search: window state made, database connected.
    const long before = bench::peakResidentKiB();
    const QString failure = searcher.search();
    const long peak = bench::peakResidentKiB();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    const MemTable& local = searcher.ws.comparison();
    const MemTable& srv = searcher.ws.serverTable();
    std::printf("%ld %ld %d %d %d %d\n", before, peak, local.rowCountAll(), srv.rowCountAll(),
                local.recordBytes(), srv.recordBytes());
    return 0;
}

void BM_SearchMemory(benchmark::State& state) {
    const int documents = documentsFor(state);
    const Databases paths = makeDatabases(documents);
    Peer peer(paths);
    for (auto _ : state) {
        // A process of its own, so that its peak is the search's, not that of what this one
        // did before; the peer's side stays here.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELMA_BENCH_MEMORY_BRANCH"), paths.branch);
        environment.insert(QStringLiteral("ZELMA_BENCH_MEMORY_PORT"), QString::number(peer.port()));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(30 * 60 * 1000) || child.exitCode() != 0) {
            state.SkipWithError("the searching child failed");
            break;
        }
        QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        QTextStream in(&output);
        long before = 0, peak = 0;
        int localRows = 0, srvRows = 0, localRecord = 0, srvRecord = 0;
        in >> before >> peak >> localRows >> srvRows >> localRecord >> srvRecord;
        const double rows = double(localRows) + double(srvRows);
        if (rows <= 0) {
            state.SkipWithError("the searching child stored no rows");
            break;
        }
        state.counters["bytes_per_row"] = double(peak - before) * 1024.0 / rows;
        state.counters["record_bytes_per_row"] =
            (double(localRows) * localRecord + double(srvRows) * srvRecord) / rows;
        state.counters["before_peak_kib"] = double(before);
        state.counters["search_peak_kib"] = double(peak);
        state.counters["local_rows"] = localRows;
        state.counters["srv_rows"] = srvRows;
        state.counters["local_record_bytes"] = localRecord;
        state.counters["srv_record_bytes"] = srvRecord;
        state.counters["documents"] = documents;
    }
}

} // namespace

// A smoke run searches a few hundred documents, once.
void sizes(benchmark::internal::Benchmark* b) {
    if (bench::smoke())
        b->Arg(500);
    else
        b->Arg(100000)->Arg(1000000);
}

BENCHMARK(BM_WholeSearch)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowStall)
    ->Apply([](benchmark::internal::Benchmark* b) { b->Arg(bench::smoke() ? 500 : 1000000); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SearchMemory)
    ->Apply([](benchmark::internal::Benchmark* b) { b->Arg(bench::smoke() ? 500 : 1000000); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

ZELMA_BENCHMARK_MAIN_WITH(QApplication, searchMemoryChild)
