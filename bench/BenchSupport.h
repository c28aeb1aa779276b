// Helpers shared by the benchmarks: workload sizes, seeded document data, a silent user
// interface and the main that every benchmark executable uses.
#pragma once

#include "db/Database.h"
#include "seams/UserInterface.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace bench {

// ZELMA_BENCH_SMOKE=1 shrinks every workload so that a run only proves the benchmark works.
inline bool smoke() {
    const char* value = std::getenv("ZELMA_BENCH_SMOKE");
    return value && *value && *value != '0';
}

inline int rows(int full, int smokeRows = 2000) {
    return smoke() ? smokeRows : full;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the calling thread: on a shared machine it shifts far less than the wall clock
// when others take the cores. For work done on one thread only.
inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Wall-clock time, for work spread over more than one thread.
inline double wallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A figure, its baseline and their ratio, as the report script reads them.
inline void report(benchmark::State& state, double figureSeconds, double baselineSeconds) {
    state.counters["figure_ms"] = figureSeconds * 1000.0;
    state.counters["baseline_ms"] = baselineSeconds * 1000.0;
    state.counters["ratio"] = baselineSeconds > 0 ? figureSeconds / baselineSeconds : 0.0;
}

// Peak resident size of this process in KiB.
inline long peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

// Documents as a branch's books hold them: a few dozen concepts and a handful of warehouses
// repeat, folios are unique within a concept.
struct DocumentShape {
    QStringList concepts;
    QStringList warehouses;
    DocumentShape() {
        for (int i = 0; i < 40; ++i)
            concepts << QStringLiteral("Concepto de inventario %1").arg(i);
        concepts[3] = QStringLiteral("Salida por traspaso a sucursal");
        concepts[7] = QStringLiteral("Entrada por compra en almacén");
        for (int i = 0; i < 8; ++i)
            warehouses << QStringLiteral("Almacén %1").arg(i);
        warehouses[0] = QStringLiteral("Almacén general");
    }
    // The i-th distinct key: concept and folio.
    const QString& conceptOf(int i) const { return concepts[i % concepts.size()]; }
    static QString folio(int i) { return QStringLiteral("A%1").arg(i, 8, 10, QLatin1Char('0')); }
};

class SilentUserInterface : public UserInterface {
public:
    int messageBox(const QString& text, const QString& caption, unsigned) override {
        ++boxes;
        last = caption + QStringLiteral(": ") + text;
        return 1;
    }
    void setWaitCursor(bool) override {}
    int boxes = 0;
    QString last;
};

// Hands every report to the display reporter the command line chose, noting the runs that a
// benchmark's own result check stopped (SkipWithError), so that the process fails with them.
class CheckedReporter : public benchmark::BenchmarkReporter {
public:
    explicit CheckedReporter(benchmark::BenchmarkReporter* display) : mDisplay(display) {}
    bool ReportContext(const Context& context) override { return mDisplay->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            failed = failed || run.error_occurred;
        mDisplay->ReportRuns(runs);
    }
    void Finalize() override { mDisplay->Finalize(); }

    bool failed = false;

private:
    benchmark::BenchmarkReporter* mDisplay;
};

// Runs the benchmarks the command line selects; 1 when a result check failed or nothing ran.
// The application object and the locale are the caller's.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CheckedReporter reporter(benchmark::CreateDefaultDisplayReporter());
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failed)
        std::fprintf(stderr, "a benchmark's result check failed\n");
    return reporter.failed || ran == 0 ? 1 : 0;
}

} // namespace bench

// The main of a benchmark executable with the application object it needs. A child hook, when
// given, runs instead of the benchmarks when it returns an exit status (>= 0): executables
// that measure a whole process start themselves again as that child.
#define ZELMA_BENCHMARK_MAIN_WITH(Application, childHook)                                          \
    int main(int argc, char** argv) {                                                              \
        EndOnStopRequestOutsideDatabase();                                                         \
        Application app(argc, argv);                                                               \
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Mexico));                           \
        if (const int status = childHook(); status >= 0)                                           \
            return status;                                                                         \
        return bench::runBenchmarks(argc, argv);                                                   \
    }

#define ZELMA_BENCHMARK_MAIN() ZELMA_BENCHMARK_MAIN_WITH(QCoreApplication, [] { return -1; })
