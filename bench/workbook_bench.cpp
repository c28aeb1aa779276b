// The memory an export to a workbook takes: 1,100,000 shown rows (past one sheet's room, so
// that the rows continue on a second sheet) written by WriteWorkbook in libxlsxwriter's
// constant-memory mode, against the same cells written in the library's default mode, which
// holds every cell until the close. Each writer runs in a process of its own; the figure is
// the growth of its peak resident size over what the filled table took before.
#include "BenchSupport.h"
#include "recon/ComparisonTables.h"
#include "report/DifferenceReport.h"
#include "report/ReportColumns.h"
#include "report/ReportSummary.h"
#include "report/WorkbookReport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

namespace {

std::unique_ptr<MemTable> filledTable(int rows) {
    const bench::DocumentShape shape;
    auto table = MakeComparisonTable();
    table->open();
    for (int i = 0; i < rows; ++i) {
        table->appendRecord({i + 1, QStringLiteral("E"), shape.conceptOf(i),
                             bench::DocumentShape::folio(i), QDate(2024, 5, 1 + i % 28),
                             QStringLiteral("N"), shape.warehouses[i % shape.warehouses.size()],
                             1 + i % 7, Currency{qint64(i) * 1234}, true});
        table->edit();
        table->setInt(field(Cmp::FF), Motive::Missing);
        table->post();
    }
    return table;
}

// The same cells in the library's default mode, each sheet as full as it goes: what the
// export cost before it wrote a row at a time.
bool writeInDefaultMode(const QString& path, const DifferenceReport& report) {
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    if (!book)
        return false;
    const auto& columns = ReportColumns();
    lxw_worksheet* sheet = nullptr;
    int sheetRow = 0;
    for (int row = 0; row < report.rowCount(); ++row) {
        if (!sheet || sheetRow == kMaxRowsPerSheet) {
            sheet = workbook_add_worksheet(book, nullptr);
            sheetRow = 0;
        }
        const lxw_row_t r = lxw_row_t(sheetRow++ + 2);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const QString text = report.plainText(row, c);
            if (IsNumberKind(columns[c].kind) && !text.isEmpty())
                worksheet_write_number(sheet, r, lxw_col_t(c), text.toDouble(), nullptr);
            else
                worksheet_write_string(sheet, r, lxw_col_t(c), text.toUtf8().constData(), nullptr);
        }
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// The child's side: fills the table, then writes it in the mode asked, and prints the peak
// before and after.
int workbookChild() {
    const QByteArray mode = qgetenv("ZELMA_BENCH_WORKBOOK_MODE");
    if (mode.isEmpty())
        return -1;
    const int rows = qgetenv("ZELMA_BENCH_WORKBOOK_ROWS").toInt();
    const QString path = QString::fromLocal8Bit(qgetenv("ZELMA_BENCH_WORKBOOK_PATH"));
    const auto table = filledTable(rows);
    const DifferenceReport report(*table, 2);
    const long before = bench::peakResidentKiB();
    if (mode == "constant") {
        WriteWorkbook(path, report, ReportSummary{});
    } else if (!writeInDefaultMode(path, report)) {
        std::fprintf(stderr, "the default mode's workbook failed\n");
        return 1;
    }
    std::printf("%ld %ld %d\n", before, bench::peakResidentKiB(), report.rowCount());
    return 0;
}

struct Peak {
    long before = 0;
    long after = 0;
    int rows = 0;
};

bool runChild(const char* mode, int rows, const QString& path, Peak& peak) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZELMA_BENCH_WORKBOOK_MODE"), QString::fromLatin1(mode));
    environment.insert(QStringLiteral("ZELMA_BENCH_WORKBOOK_ROWS"), QString::number(rows));
    environment.insert(QStringLiteral("ZELMA_BENCH_WORKBOOK_PATH"), path);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(30 * 60 * 1000) || child.exitCode() != 0)
        return false;
    QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    QTextStream in(&output);
    in >> peak.before >> peak.after >> peak.rows;
    return peak.rows == rows;
}

void BM_WorkbookMemory(benchmark::State& state) {
    const int rows = int(state.range(0));
    QTemporaryDir folder;
    for (auto _ : state) {
        Peak constant;
        Peak inMemory;
        if (!runChild("constant", rows, folder.filePath(QStringLiteral("constante.xlsx")),
                      constant) ||
            !runChild("default", rows, folder.filePath(QStringLiteral("memoria.xlsx")), inMemory)) {
            state.SkipWithError("a writing child failed");
            break;
        }
        state.counters["rows"] = rows;
        state.counters["sheets"] = DifferenceSheetNames(rows).size();
        state.counters["constant_growth_mib"] = double(constant.after - constant.before) / 1024.0;
        state.counters["default_growth_mib"] = double(inMemory.after - inMemory.before) / 1024.0;
        state.counters["table_peak_mib"] = double(constant.before) / 1024.0;
    }
}

} // namespace

BENCHMARK(BM_WorkbookMemory)
    ->Apply([](benchmark::internal::Benchmark* b) { b->Arg(bench::rows(1100000, 2000)); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

ZELMA_BENCHMARK_MAIN_WITH(QCoreApplication, workbookChild)
