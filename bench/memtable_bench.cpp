// The comparison table at the size of a large range: a million Comparison rows appended, the
// "iconFol" index built, and every key searched once. Reports time and resident memory per row.
#include "BenchSupport.h"
#include "recon/ComparisonTables.h"

#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <random>

namespace {

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

struct Key {
    QString concepto;
    QString folio;
};

// Concepts repeat (a few dozen), folios are nearly unique, as in a branch's books.
std::vector<Key> makeKeys(int rows) {
    std::mt19937 random(42);
    std::vector<QString> concepts;
    for (int i = 0; i < 40; ++i)
        concepts.push_back(QStringLiteral("Concepto de inventario %1").arg(i));
    std::vector<Key> keys;
    keys.reserve(rows);
    for (int i = 0; i < rows; ++i)
        keys.push_back({concepts[random() % concepts.size()],
                        QStringLiteral("A%1").arg(random() % 100000000, 8, 10, QLatin1Char('0'))});
    return keys;
}

void BM_AppendIndexSearch(benchmark::State& state) {
    const int rows = int(state.range(0));
    const std::vector<Key> keys = makeKeys(rows);
    const QString warehouse = QStringLiteral("Almacén general");
    for (auto _ : state) {
        const long before = residentKiB();
        QElapsedTimer clock;
        clock.start();
        auto table = MakeComparisonTable();
        table->open();
        for (int i = 0; i < rows; ++i)
            table->appendRecord({i + 1, QStringLiteral("E"), keys[i].concepto, keys[i].folio,
                                 QDate(2024, 5, 1 + i % 28), QStringLiteral("N"), warehouse,
                                 1 + i % 7, Currency{qint64(i) * 1234}, true});
        state.counters["append_ms"] = double(clock.restart());
        table->setIndexFieldNames(kIndexFields);
        state.counters["index_ms"] = double(clock.restart());
        int found = 0;
        for (const Key& k : keys)
            found += table->findKey({k.concepto, k.folio});
        benchmark::DoNotOptimize(found);
        state.counters["search_ms"] = double(clock.restart());
        state.counters["bytes_per_row"] = double(residentKiB() - before) * 1024.0 / rows;
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

} // namespace

// ZELMA_BENCH_SMOKE=1 runs one tiny table, so that the test run can check that this works.
BENCHMARK(BM_AppendIndexSearch)
    ->Apply([](benchmark::internal::Benchmark* b) {
        if (bench::smoke())
            b->Arg(2000);
        else
            b->Arg(100000)->Arg(1000000);
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

ZELMA_BENCHMARK_MAIN()
