// The comparison at the size of a large range: the comparison table and the server's table with a
// million rows each, in shuffled order, nine tenths of the keys on both sides and a tenth of those
// differing. Measures what the user waits for, the two "iconFol" index builds (side by side on two
// cores, as the search makes them) and CompareDocuments, against pandas through the rows it writes;
// the same work on one core against the least a correct implementation does (a plain hash join
// and one collation key per distinct text); CompareDocuments against the index builds; and a
// click on a "Mostrar" box shown by the real model in a table view against
// a plain loop over the record filter.
#include "BenchSupport.h"
#include "app/ComparisonModel.h"
#include "platform/AnsiCodePage.h"
#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"
#include "recon/DocumentComparison.h"
#include "recon/SearchTables.h"
#include "recon/Workspace.h"
#include "table/CollationKeys.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <QTextStream>
#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

// Key i is held by the branch for i < n and by the server for n/10 <= i < n + n/10; of the
// shared keys every tenth differs in status, lines or amount.
struct Workload {
    int n;
    bench::DocumentShape shape;
    bool onServer(int key) const { return key >= n / 10; }
    bool differs(int key) const { return onServer(key) && key < n && key % 10 == 0; }
};

// One side's document of a key, as its table receives it.
struct Document {
    int id;
    const QString& concepto;
    QString folio;
    QDate fecha;
    QString estatus;
    const QString& almacen;
    int partidas;
    qint64 costo;
};

Document branchDocument(const Workload& w, int key) {
    return {key + 1,
            w.shape.conceptOf(key),
            bench::DocumentShape::folio(key),
            QDate(2024, 1, 1).addDays(key % 366),
            QStringLiteral("N"),
            w.shape.warehouses[key % 8],
            1 + key % 12,
            qint64(key) * 1300};
}

Document serverDocument(const Workload& w, int key) {
    const int change = w.differs(key) ? key / 10 % 3 : -1;
    Document d = branchDocument(w, key);
    if (change == 0)
        d.estatus = QStringLiteral("C");
    d.partidas += change == 1 ? 1 : 0;
    d.costo += change == 2 ? 500 : 0;
    return d;
}

void appendDocument(MemTable& table, const Document& d) {
    table.appendRecord({d.id, QStringLiteral("E"), d.concepto, d.folio, d.fecha, d.estatus,
                        d.almacen, d.partidas, Currency{d.costo}, true});
}

// Both sides in a shuffled order, as neither arrives sorted by the collation.
std::vector<int> shuffled(int first, int last, unsigned seed) {
    std::vector<int> keys(size_t(last - first));
    for (int i = first; i < last; ++i)
        keys[size_t(i - first)] = i;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
    return keys;
}

std::vector<int> branchKeys(const Workload& w) {
    return shuffled(0, w.n, 1);
}

std::vector<int> serverKeys(const Workload& w) {
    return shuffled(w.n / 10, w.n + w.n / 10, 2);
}

// ---- the floor ------------------------------------------------------------------------------

// The same documents as plain structures, in the same order.
struct PlainRow {
    std::string concepto;
    std::string folio;
    char estatus;
    int partidas;
    qint64 costo;
    int id;
    int fecha; // days since 2024-01-01
    int almacen;
};

std::vector<PlainRow> plainRows(const Workload& w, const std::vector<int>& keys, bool server) {
    std::vector<PlainRow> rows;
    rows.reserve(keys.size());
    for (int key : keys) {
        const Document d = server ? serverDocument(w, key) : branchDocument(w, key);
        rows.push_back({ToAnsi(d.concepto).toStdString(), ToAnsi(d.folio).toStdString(),
                        char(d.estatus.at(0).unicode()), d.partidas, d.costo, d.id,
                        int(QDate(2024, 1, 1).daysTo(d.fecha)), key % 8});
    }
    return rows;
}

// A row of the joined result: the branch document's place and the server's values beside it.
struct JoinedRow {
    int branch = -1;
    int serverId = 0;
    int serverFecha = 0;
    int serverAlmacen = 0;
    int serverPartidas = 0;
    qint64 serverCosto = 0;
    char serverEstatus = 0;
    char motive = 0;
};

struct KeyView {
    std::string_view concepto;
    std::string_view folio;
    bool operator==(const KeyView&) const = default;
};

struct KeyViewHash {
    std::size_t operator()(const KeyView& k) const {
        const std::size_t a = std::hash<std::string_view>()(k.concepto);
        return a ^ (std::hash<std::string_view>()(k.folio) + 0x9E3779B97F4A7C15ULL + (a << 6));
    }
};

int motiveOf(const PlainRow& branch, const PlainRow& server) {
    if (branch.estatus != server.estatus)
        return Motive::Status;
    if (branch.partidas != server.partidas)
        return Motive::Lines;
    // At two decimals, cut toward zero, as the comparison reads amounts.
    return branch.costo / 100 != server.costo / 100 ? Motive::Amount : Motive::None;
}

struct FloorResult {
    double joinSeconds = 0;
    double keySeconds = 0;
    int differing = 0;
};

// The least a correct comparison does: a hash join on (Concepto, Folio) writing each pair's
// values and motive into a result made beforehand, and one collation key per distinct text of
// either field, which the grid's order needs. Keys made as the tables make theirs.
FloorResult joinFloor(const std::vector<PlainRow>& branch, const std::vector<PlainRow>& server) {
    FloorResult result;
    double start = bench::threadSeconds();
    std::vector<JoinedRow> joined(branch.size() + server.size());
    std::unordered_map<KeyView, int, KeyViewHash> byKey;
    byKey.reserve(branch.size());
    for (std::size_t i = 0; i < branch.size(); ++i)
        byKey.emplace(KeyView{branch[i].concepto, branch[i].folio}, int(i));
    std::size_t appended = branch.size();
    for (std::size_t i = 0; i < branch.size(); ++i) {
        joined[i].branch = int(i);
        joined[i].motive = Motive::Missing;
    }
    for (const PlainRow& s : server) {
        const auto found = byKey.find(KeyView{s.concepto, s.folio});
        JoinedRow& row = found == byKey.end() ? joined[appended++] : joined[found->second];
        row.serverId = s.id;
        row.serverFecha = s.fecha;
        row.serverAlmacen = s.almacen;
        row.serverPartidas = s.partidas;
        row.serverCosto = s.costo;
        row.serverEstatus = s.estatus;
        row.motive =
            char(found == byKey.end() ? Motive::Missing : motiveOf(branch[found->second], s));
    }
    joined.resize(appended);
    for (const JoinedRow& row : joined)
        result.differing += row.motive != Motive::None;
    result.joinSeconds = bench::threadSeconds() - start;

    start = bench::threadSeconds();
    const CollationKeys collation;
    std::size_t keyBytes = 0;
    for (auto text : {&PlainRow::concepto, &PlainRow::folio}) {
        std::unordered_set<std::string_view> distinct;
        distinct.reserve(branch.size());
        for (const std::vector<PlainRow>* side : {&branch, &server})
            for (const PlainRow& row : *side)
                distinct.insert(row.*text);
        const std::vector<std::string_view> texts(distinct.begin(), distinct.end());
        const CollationKeys::Keys keys =
            collation.makeKeys(texts.size(), [&](std::size_t i, QString&) {
                return CollationKeys::Text(texts[i].data(), texts[i].size());
            });
        keyBytes += keys.arena.size();
    }
    benchmark::DoNotOptimize(keyBytes);
    result.keySeconds = bench::threadSeconds() - start;
    return result;
}

// ---- the tables -----------------------------------------------------------------------------

struct Loaded {
    bench::SilentUserInterface ui;
    Workspace ws{ui};
    SearchTables tables;
    Workload w;
    SearchCounts counts;
    double indexSeconds = 0;     // thread time of both builds, added up
    double indexWallSeconds = 0; // the two builds side by side, on two cores
    double compareSeconds = 0;
    double compareWallSeconds = 0;
    explicit Loaded(int n) : w{n, {}} {}
};

void buildIndex(MemTable& table) {
    table.setIndexFieldNames(kIndexFields);
    table.first(); // the order is built when first used
}

// Fills both tables, then times building their indexes and the comparison.
void fillAndCompare(Loaded& s) {
    MemTable& local = *s.tables.comparison;
    MemTable& srv = *s.tables.server;
    local.open();
    for (int key : branchKeys(s.w))
        appendDocument(local, branchDocument(s.w, key));
    srv.open();
    for (int key : serverKeys(s.w))
        appendDocument(srv, serverDocument(s.w, key));
    s.tables.serverReceived = true;

    // The server's order is made on the other core, as the search makes it while the branch
    // loads; the user waits for the later of the two, the work is both threads' time.
    const double wallStart = bench::wallSeconds();
    double serverSeconds = 0;
    srv.setIndexFieldNames(kIndexFields, MemTable::OrderBuild::Later);
    std::thread serverOrder([&] {
        const double start = bench::threadSeconds();
        srv.prepareOrder();
        serverSeconds = bench::threadSeconds() - start;
    });
    double start = bench::threadSeconds();
    buildIndex(local);
    const double localSeconds = bench::threadSeconds() - start;
    serverOrder.join();
    s.indexWallSeconds = bench::wallSeconds() - wallStart;
    s.indexSeconds = localSeconds + serverSeconds;

    const double compareWallStart = bench::wallSeconds();
    start = bench::threadSeconds();
    CompareDocuments(s.tables, 2, s.ws.progress(), s.counts);
    s.compareSeconds = bench::threadSeconds() - start;
    s.compareWallSeconds = bench::wallSeconds() - compareWallStart;
}

// The same state a search leaves, made once and shared by the comparison and the view. The
// figures are the best of a few rounds, each from fresh tables, the floor's interleaved with
// them: a busy machine's noise only ever adds.
struct Measured {
    std::unique_ptr<Loaded> state;
    FloorResult floor;
    int floorDiffering = 0;
};

Measured& measured() {
    static Measured m;
    if (m.state)
        return m;
    const Workload w{bench::rows(1000000), {}};
    const std::vector<PlainRow> branch = plainRows(w, branchKeys(w), false);
    const std::vector<PlainRow> server = plainRows(w, serverKeys(w), true);
    double bestIndex = 1e9;
    double bestCompare = 1e9;
    double bestWait = 1e9;
    double bestIndexWall = 0;
    double bestCompareWall = 0;
    double bestJoin = 1e9;
    double bestKeys = 1e9;
    for (int round = 0; round < (bench::smoke() ? 1 : 3); ++round) {
        const FloorResult f = joinFloor(branch, server);
        bestJoin = std::min(bestJoin, f.joinSeconds);
        bestKeys = std::min(bestKeys, f.keySeconds);
        m.floorDiffering = f.differing;
        m.state.reset();
        m.state = std::make_unique<Loaded>(w.n);
        fillAndCompare(*m.state);
        bestIndex = std::min(bestIndex, m.state->indexSeconds);
        bestCompare = std::min(bestCompare, m.state->compareSeconds);
        if (const double wait = m.state->indexWallSeconds + m.state->compareWallSeconds;
            wait < bestWait) {
            bestWait = wait;
            bestIndexWall = m.state->indexWallSeconds;
            bestCompareWall = m.state->compareWallSeconds;
        }
    }
    Loaded& s = *m.state;
    s.indexSeconds = bestIndex;
    s.compareSeconds = bestCompare;
    s.indexWallSeconds = bestIndexWall;
    s.compareWallSeconds = bestCompareWall;
    m.floor.joinSeconds = bestJoin;
    m.floor.keySeconds = bestKeys;
    // Put in place as a search puts its tables.
    s.ws.takeSearch(s.tables, {}, s.counts, {});
    s.ws.comparison().setFiltered(true);
    s.ws.comparison().first();
    return m;
}

// The rows the comparison reads, in the order the tables received them, for the pandas
// reference: the same job on the same shuffled rows.
void writeRows(const Workload& w, const QString& folder) {
    auto write = [&](const QString& name, const std::vector<int>& keys, bool server) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QTextStream out(&file);
        out << "Concepto,Folio,Estatus,Partidas,Costo\n";
        for (int key : keys) {
            const Document d = server ? serverDocument(w, key) : branchDocument(w, key);
            out << d.concepto << ',' << d.folio << ',' << d.estatus << ',' << d.partidas << ','
                << d.costo << '\n';
        }
    };
    write(QStringLiteral("branch_rows.csv"), branchKeys(w), false);
    write(QStringLiteral("server_rows.csv"), serverKeys(w), true);
}

void BM_CompareDocuments(benchmark::State& state) {
    for (auto _ : state) {
        Measured& m = measured();
        Loaded& s = *m.state;
        // Branch-only rows count on the branch; server-only rows and the differing shared
        // ones on the server.
        int differing = 0;
        for (int key = 0; key < s.w.n; ++key)
            differing += s.w.differs(key);
        if (s.counts.branchDifferent != s.w.n / 10 ||
            s.counts.serverDifferent != s.w.n / 10 + differing)
            state.SkipWithError("the comparison found the wrong differences");
        if (m.floorDiffering != s.counts.branchDifferent + s.counts.serverDifferent)
            state.SkipWithError("the floor's join found other differences");
        bench::report(state, s.compareSeconds, s.indexSeconds);
        state.counters["index_ms"] = s.indexSeconds * 1000.0;
        state.counters["compare_ms"] = s.compareSeconds * 1000.0;
        state.counters["work_ms"] = (s.indexSeconds + s.compareSeconds) * 1000.0;
        state.counters["index_wall_ms"] = s.indexWallSeconds * 1000.0;
        state.counters["compare_wall_ms"] = s.compareWallSeconds * 1000.0;
        state.counters["wait_ms"] = (s.indexWallSeconds + s.compareWallSeconds) * 1000.0;
        state.counters["floor_join_ms"] = m.floor.joinSeconds * 1000.0;
        state.counters["floor_keys_ms"] = m.floor.keySeconds * 1000.0;
        state.counters["difLoc"] = s.counts.branchDifferent;
        state.counters["difSrv"] = s.counts.serverDifferent;
        state.counters["rows"] = s.w.n;
        if (const QByteArray folder = qgetenv("ZELMA_BENCH_KEYS_DIR"); !folder.isEmpty())
            writeRows(s.w, QString::fromLocal8Bit(folder));
    }
}

// A click on a "Mostrar" box: the flag changes, the filter runs again, and the grid, the real
// model in a table view, shows the new rows. Against the plain loop over the record filter.
void BM_ShowBoxClick(benchmark::State& state) {
    Loaded& s = *measured().state;
    MemTable& local = s.ws.comparison();
    ComparisonModel model(local);
    QTableView view;
    view.setModel(&model);
    view.resize(1200, 700);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        double figure = 1e9, baseline = 1e9;
        for (int round = 0; round < 5; ++round) {
            s.ws.flags().boolCosto = !s.ws.flags().boolCosto;
            double start = bench::threadSeconds();
            int passed = 0;
            for (int row = 0; row < local.rowCountAll(); ++row)
                passed += mLocalFilterRecord(s.ws.flags(), local, row);
            benchmark::DoNotOptimize(passed);
            baseline = std::min(baseline, bench::threadSeconds() - start);

            start = bench::threadSeconds();
            ApplyViewFlags(local);
            // Until the view has laid out and painted the new rows.
            QCoreApplication::processEvents();
            const int shown = view.verticalHeader()->count();
            figure = std::min(figure, bench::threadSeconds() - start);
            if (local.recordCount() != passed || shown != passed || model.rowCount() != passed)
                state.SkipWithError("the view disagrees with the filter");
        }
        bench::report(state, figure, baseline);
        state.counters["rows"] = local.rowCountAll();
    }
}

} // namespace

BENCHMARK(BM_CompareDocuments)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ShowBoxClick)->Unit(benchmark::kMillisecond)->Iterations(1);

ZELMA_BENCHMARK_MAIN_WITH(QApplication, [] { return -1; })
