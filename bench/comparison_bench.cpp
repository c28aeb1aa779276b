// The comparison at the size of a large range: mLocal and mSrv with a million rows each, nine
// tenths of the keys on both sides and a tenth of those differing. Measures CompareDocuments
// against building the two "iconFol" indexes, a click on a "Mostrar" box against a plain loop
// over the record filter, and the resident size of mLocal after a search.
#include "BenchSupport.h"
#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"
#include "recon/Search.h"
#include "recon/Workspace.h"

#include <QDir>
#include <QTextStream>
#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class FixedPage : public InventoryPage {
public:
    QDate desde() const override { return {2024, 1, 1}; }
    QDate hasta() const override { return {2024, 12, 31}; }
    int decimales() const override { return 2; }
    void setBuscarEnabled(bool) override {}
    void setRepLocalEnabled(bool) override {}
};

// Key i is held by the branch for i < n and by the server for n/10 <= i < n + n/10; of the
// shared keys every tenth differs in status, lines or amount.
struct Workload {
    int n;
    bench::DocumentShape shape;
    bool onServer(int key) const { return key >= n / 10; }
    bool differs(int key) const { return onServer(key) && key < n && key % 10 == 0; }
};

void appendBranchRow(MemTable& local, const Workload& w, int key) {
    local.appendRecord({key + 1, QStringLiteral("E"), w.shape.conceptOf(key),
                        bench::DocumentShape::folio(key), QDate(2024, 1, 1).addDays(key % 366),
                        QStringLiteral("N"), w.shape.warehouses[key % 8], 1 + key % 12,
                        Currency{qint64(key) * 1300}, true});
}

void appendServerRow(MemTable& srv, const Workload& w, int key) {
    const int change = w.differs(key) ? key / 10 % 3 : -1;
    srv.appendRecord({key + 1, QStringLiteral("E"), w.shape.conceptOf(key),
                      bench::DocumentShape::folio(key), QDate(2024, 1, 1).addDays(key % 366),
                      change == 0 ? QStringLiteral("C") : QStringLiteral("N"),
                      w.shape.warehouses[key % 8], 1 + key % 12 + (change == 1 ? 1 : 0),
                      Currency{qint64(key) * 1300 + (change == 2 ? 500 : 0)}, true});
}

// Both sides in a shuffled order, as neither arrives sorted by the collation.
std::vector<int> shuffled(int first, int last, unsigned seed) {
    std::vector<int> keys(size_t(last - first));
    for (int i = first; i < last; ++i)
        keys[size_t(i - first)] = i;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
    return keys;
}

struct Loaded {
    bench::SilentUserInterface ui;
    Workspace ws{ui};
    FixedPage page;
    Workload w;
    double indexSeconds = 0;
    double compareSeconds = 0;
    explicit Loaded(int n) : w{n, {}} {}
};

void buildIndex(MemTable& table) {
    table.addIndex(kIndexName, kIndexFields);
    table.setIndexFieldNames(kIndexFields);
    table.first(); // the order is built when first used
}

// Fills both tables, then times building their indexes and the comparison.
void fillAndCompare(Loaded& s) {
    const int n = s.w.n;
    MemTable& local = *s.ws.mLocal;
    MemTable& srv = *s.ws.mSrv;
    local.open();
    for (int key : shuffled(0, n, 1))
        appendBranchRow(local, s.w, key);
    srv.open();
    for (int key : shuffled(n / 10, n + n / 10, 2))
        appendServerRow(srv, s.w, key);
    s.ws.conServ = true;

    // Thread CPU time: all of this runs on this thread.
    double start = bench::threadSeconds();
    buildIndex(local);
    buildIndex(srv);
    s.indexSeconds = bench::threadSeconds() - start;

    start = bench::threadSeconds();
    CompareDocuments(s.ws, s.page);
    s.compareSeconds = bench::threadSeconds() - start;
}

// The same state a search leaves, made once and shared by the comparison and the view. The
// figures are the best of a few rounds, each from fresh tables: a busy machine's noise only
// ever adds.
Loaded& loaded() {
    static std::unique_ptr<Loaded> state;
    if (state)
        return *state;
    double bestIndex = 1e9;
    double bestCompare = 1e9;
    for (int round = 0; round < (bench::smoke() ? 1 : 3); ++round) {
        state.reset();
        state = std::make_unique<Loaded>(bench::rows(1000000));
        fillAndCompare(*state);
        bestIndex = std::min(bestIndex, state->indexSeconds);
        bestCompare = std::min(bestCompare, state->compareSeconds);
    }
    Loaded& s = *state;
    s.indexSeconds = bestIndex;
    s.compareSeconds = bestCompare;
    AttachDifferenceView(*s.ws.mLocal, *s.ws.mSrv, s.ws.flags);
    s.ws.mLocal->setFiltered(true);
    s.ws.mLocal->first();
    return s;
}

// Where the pandas baseline finds the same keys.
void writeKeys(const Workload& w, const QString& folder) {
    auto write = [&](const QString& name, int first, int last) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QTextStream out(&file);
        out << "Concepto,Folio\n";
        for (int key = first; key < last; ++key)
            out << w.shape.conceptOf(key) << ',' << bench::DocumentShape::folio(key) << '\n';
    };
    write(QStringLiteral("branch_keys.csv"), 0, w.n);
    write(QStringLiteral("server_keys.csv"), w.n / 10, w.n + w.n / 10);
}

void BM_CompareDocuments(benchmark::State& state) {
    for (auto _ : state) {
        Loaded& s = loaded();
        // Branch-only rows count on the branch; server-only rows and the differing shared
        // ones on the server.
        int differing = 0;
        for (int key = 0; key < s.w.n; ++key)
            differing += s.w.differs(key);
        if (s.ws.difLoc != s.w.n / 10 || s.ws.difSrv != s.w.n / 10 + differing)
            state.SkipWithError("the comparison found the wrong differences");
        bench::report(state, s.compareSeconds, s.indexSeconds);
        state.counters["difLoc"] = s.ws.difLoc;
        state.counters["difSrv"] = s.ws.difSrv;
        state.counters["rows"] = s.w.n;
        if (const QByteArray folder = qgetenv("ZELMA_BENCH_KEYS_DIR"); !folder.isEmpty())
            writeKeys(s.w, QString::fromLocal8Bit(folder));
    }
}

void BM_ShowBoxClick(benchmark::State& state) {
    Loaded& s = loaded();
    MemTable& local = *s.ws.mLocal;
    for (auto _ : state) {
        double figure = 1e9, baseline = 1e9;
        for (int round = 0; round < 5; ++round) {
            s.ws.flags.boolCosto = !s.ws.flags.boolCosto;
            double start = bench::threadSeconds();
            int passed = 0;
            for (int row = 0; row < local.rowCountAll(); ++row)
                passed += mLocalFilterRecord(s.ws.flags, local, row);
            benchmark::DoNotOptimize(passed);
            baseline = std::min(baseline, bench::threadSeconds() - start);

            start = bench::threadSeconds();
            ApplyViewFlags(local);
            figure = std::min(figure, bench::threadSeconds() - start);
            if (local.recordCount() != passed)
                state.SkipWithError("the view disagrees with the filter");
        }
        bench::report(state, figure, baseline);
        state.counters["rows"] = local.rowCountAll();
    }
}

// Peak resident size of a child that fills mLocal as a search leaves it, minus that of a child
// that does nothing; both start from this process as it is.
long childPeakKiB(int n, bool fill) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        long peak = 0;
        if (fill) {
            bench::SilentUserInterface ui;
            Workspace ws(ui);
            const Workload w{n, {}};
            MemTable& local = *ws.mLocal;
            local.open();
            for (int key = 0; key < n - n / 10; ++key)
                appendBranchRow(local, w, key);
            buildIndex(local);
            // What the comparison writes: the server's values on every shared row, the
            // server-only rows appended, a motive on each difference.
            for (local.first(); !local.eof(); local.next()) {
                const int key = local.asInt(field(Cmp::id)) - 1;
                if (!w.onServer(key))
                    continue;
                local.edit();
                local.setInt(field(Cmp::IDSrv), key + 1);
                local.setString(field(Cmp::EstatusSrv), QStringLiteral("N"));
                local.setInt(field(Cmp::PartidasSrv), 1 + key % 12);
                local.setCurrency(field(Cmp::CostoSrv), Currency{qint64(key) * 1300});
                local.setString(field(Cmp::AlmacenSrv), w.shape.warehouses[key % 8]);
                local.setInt(field(Cmp::FF), w.differs(key) ? Motive::Amount : Motive::None);
                local.post();
            }
            for (int key = n - n / 10; key < n; ++key) {
                local.append();
                local.setString(field(Cmp::Nat), QStringLiteral("E"));
                local.setString(field(Cmp::Concepto), w.shape.conceptOf(key));
                local.setString(field(Cmp::Folio), bench::DocumentShape::folio(key));
                local.setQDate(field(Cmp::FechaSrv), QDate(2024, 1, 1).addDays(key % 366));
                local.setInt(field(Cmp::IDSrv), key + 1);
                local.setString(field(Cmp::EstatusSrv), QStringLiteral("N"));
                local.setString(field(Cmp::AlmacenSrv), w.shape.warehouses[key % 8]);
                local.setInt(field(Cmp::FF), Motive::Missing);
                local.setBool(field(Cmp::SelSrv), true);
                local.post();
            }
            AttachDifferenceView(local, *ws.mSrv, ws.flags);
            local.setFiltered(true);
            local.first();
            peak = local.rowCountAll() == n ? bench::peakResidentKiB() : -1;
        } else {
            peak = bench::peakResidentKiB();
        }
        const ssize_t written = write(pipeFds[1], &peak, sizeof peak);
        _exit(written == sizeof peak ? 0 : 1);
    }
    close(pipeFds[1]);
    long peak = -1;
    if (read(pipeFds[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return peak;
}

void BM_ComparisonMemory(benchmark::State& state) {
    const int n = bench::rows(1000000);
    for (auto _ : state) {
        const long empty = childPeakKiB(n, false);
        const long full = childPeakKiB(n, true);
        if (empty < 0 || full < 0)
            state.SkipWithError("the measuring child failed");
        state.counters["bytes_per_row"] = double(full - empty) * 1024.0 / n;
        state.counters["empty_peak_kib"] = double(empty);
        state.counters["full_peak_kib"] = double(full);
        state.counters["rows"] = n;
    }
}

} // namespace

// The memory children fork before this process holds the shared tables.
BENCHMARK(BM_ComparisonMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CompareDocuments)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ShowBoxClick)->Unit(benchmark::kMillisecond)->Iterations(1);

ZELMA_BENCHMARK_MAIN()
