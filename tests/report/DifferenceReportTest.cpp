#include "report/DifferenceReport.h"
#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"
#include "recon/RowNotes.h"
#include "report/Export.h"
#include "report/ReportSummary.h"
#include "report/WorkbookReport.h"
#include "seams/Error.h"
#include "support/CsvRecords.h"
#include "support/SmallDisk.h"
#include "support/Workbook.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Two shown rows whose texts need care in either format, and one without a difference.
class DifferenceReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        AttachDifferenceView(*mComparison, *mServerTable, flags);
        ApplyDecimals(*mComparison, 2);
        mComparison->open();
        mComparison->appendRecord({1, QStringLiteral("E"), QStringLiteral("Ajuste, \"especial\""),
                                   QStringLiteral("1"), QDate(2024, 3, 1), QStringLiteral("N"),
                                   QStringLiteral("Almacén general"), 1, Currency{12345000}, true});
        mComparison->edit();
        mComparison->setInt(field(Cmp::FF), Motive::Status);
        mComparison->setString(field(Cmp::EstatusSrv), QStringLiteral("S"));
        mComparison->setString(field(Cmp::AlmacenSrv), QStringLiteral("Almacén general"));
        mComparison->setInt(field(Cmp::PartidasSrv), 1);
        mComparison->setCurrency(field(Cmp::CostoSrv), Currency{12345000});
        mComparison->setInt(field(Cmp::IDSrv), 41);
        mComparison->post();
        mComparison->appendRecord({2, QStringLiteral("S"), QStringLiteral("Línea\nnueva"),
                                   QStringLiteral("2"), QDate(2024, 3, 2), QStringLiteral("N"),
                                   QStringLiteral("Bodega"), 2, Currency{100000}, true});
        mComparison->edit();
        mComparison->setInt(field(Cmp::FF), Motive::Missing);
        mComparison->post();
        mComparison->appendRecord({3, QStringLiteral("E"), QStringLiteral("Igual"),
                                   QStringLiteral("3"), QDate(2024, 3, 3), QStringLiteral("N"),
                                   QStringLiteral("Bodega"), 1, Currency{10000}, true});
        mComparison->edit();
        mComparison->setInt(field(Cmp::FF), Motive::None);
        mComparison->post();
        mComparison->setFiltered(true);
        mComparison->refresh();
    }

    ViewFlags flags;
    std::unique_ptr<MemTable> mComparison = MakeComparisonTable();
    std::unique_ptr<MemTable> mServerTable = MakeServerTable();
};

} // namespace

// The machine's locale changes only the table; restored whatever the test does.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(mSaved); }

private:
    QLocale mSaved;
};

TEST_F(DifferenceReportTest, CsvWritesIsoDatesAndPlainNumbersInAnyLocale) {
    // A comma for decimals and a point between thousands: none of it reaches the CSV.
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    ApplyDecimals(*mComparison, 2);
    const QString expected = QStringLiteral(
        "#,Nat,Concepto,Folio,Motivo,Sel,Fecha,Cancelado,Almacén,Ptds,Importe,SelSrv,"
        "FechaSrv,CanceladoSrv,AlmacénSrv,PtdsSrv,ImporteSrv\r\n"
        "1,E,\"Ajuste, \"\"especial\"\"\",1,Estatus,1,2024-03-01,N,Almacén general,1,"
        "1234.50,0,,S,Almacén general,1,1234.50\r\n"
        "2,S,\"Línea\nnueva\",2,No existe,1,2024-03-02,N,Bodega,2,10.00,0,,,,,\r\n");
    const DifferenceReport report(*mComparison, 2);
    EXPECT_EQ(report.rowCount(), 2);
    EXPECT_EQ(report.csv(), expected);

    // The amounts round half away from zero at the decimals chosen, exactly.
    mComparison->first();
    mComparison->edit();
    mComparison->setCurrency(field(Cmp::Costo), Currency{-12345});        // -1.2345
    mComparison->setCurrency(field(Cmp::CostoSrv), Currency{1000000050}); // 100000.0050
    mComparison->post();
    const DifferenceReport rounded(*mComparison, 3);
    EXPECT_EQ(rounded.plainText(0, 10), QStringLiteral("-1.235"));
    EXPECT_EQ(rounded.plainText(0, 16), QStringLiteral("100000.005"));
    EXPECT_EQ(DifferenceReport(*mComparison, 1).plainText(0, 16), QStringLiteral("100000.0"));

    // The table keeps the user's locale.
    const QString table = report.text();
    EXPECT_TRUE(table.contains(QStringLiteral("-1,23"))) << table.toStdString();
}

TEST_F(DifferenceReportTest, TableKeepsOneLinePerRowAndFollowsTheView) {
    QStringList lines = DifferenceReport(*mComparison, 2).text().split(u'\n');
    ASSERT_EQ(lines.takeLast(), QString()); // the last line ends too
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Documento ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("#  Nat  Concepto")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("1,234.50 |"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("Línea nueva")));
    // Every "|" of a row sits under the header's: the columns line up.
    const qsizetype bar = lines[1].indexOf(u'|');
    for (const QString& line : lines)
        EXPECT_EQ(line.indexOf(u'|'), bar) << line.toStdString();

    // With every kind unticked the view, and so the report, is empty.
    flags = {false, false, false, false};
    mComparison->refresh();
    const DifferenceReport empty(*mComparison, 2);
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_EQ(empty.text().count(u'\n'), 2);
}

// The report shows amounts through the grid's exact rounding: 10.25 and 10.35 at one decimal
// are halves, both rounded away from zero.
TEST_F(DifferenceReportTest, AmountsRoundAsTheGridRoundsThem) {
    mComparison->setFiltered(false);
    mComparison->editRow(mComparison->rowIdAt(2));
    mComparison->setCurrency(field(Cmp::Costo), Currency{102500});
    mComparison->setCurrency(field(Cmp::CostoSrv), Currency{-103500});
    mComparison->setInt(field(Cmp::FF), Motive::Amount);
    mComparison->post();
    flags.boolCosto = true;
    ApplyDecimals(*mComparison, 1);
    mComparison->setFiltered(true);
    mComparison->refresh();
    const QStringList lines = DifferenceReport(*mComparison, 1).csv().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",1234.5,"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(",10.3,0,,,,,-10.4"))) << lines[3].toStdString();
    EXPECT_TRUE(DifferenceReport(*mComparison, 1).text().contains(QStringLiteral("-10.4")));
}

TEST_F(DifferenceReportTest, WorkbookReadBackHoldsBandsTypedCellsHighlightsAndSummary) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("diferencias é.xlsx"));
    ReportSummary summary;
    summary.desde = QDate(2024, 3, 1);
    summary.hasta = QDate(2024, 3, 31);
    summary.sucursal = QStringLiteral("7");
    summary.servidor = QStringLiteral("central.example:4445");
    summary.searchedAt = QDateTime(QDate(2024, 4, 2), QTime(9, 30, 15));
    summary.counts.branchDifferent = 1;
    summary.counts.serverDifferent = 2;
    summary.branchCount = 3;
    summary.counts.serverTotal = 4;
    WriteWorkbook(path, DifferenceReport(*mComparison, 3), summary);

    const QJsonObject book = ReadWorkbook(path);
    const QJsonArray sheets = book.value(u"sheets").toArray();
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0].toObject().value(u"name").toString(), u"Diferencias");
    EXPECT_EQ(sheets[1].toObject().value(u"name").toString(), u"Resumen");

    const QJsonObject rows = WorkbookSheet(book, QStringLiteral("Diferencias"));
    EXPECT_EQ(
        rows.value(u"merged").toArray(),
        (QJsonArray{QStringLiteral("A1:E1"), QStringLiteral("F1:K1"), QStringLiteral("L1:Q1")}));
    EXPECT_EQ(rows.value(u"freeze").toString(), u"A3");
    EXPECT_EQ(rows.value(u"maxRow").toInt(), 4); // two header rows, two shown rows

    const QString blue = QStringLiteral("0000FF");
    const QString green = QStringLiteral("008000");
    const QString branchDiffers = QStringLiteral("DCDCFF");
    const QString serverDiffers = QStringLiteral("D6F0D6");
    const QString empty = QStringLiteral("E4E4E4");
    struct Expected {
        const char* cell;
        QJsonValue value;
        const char* type;
        const char* format;
        QString fill;
    };
    const Expected cells[] = {
        // Bands, then the grid's captions.
        {"A1", QStringLiteral("Documento"), "s", "General", {}},
        {"F1", QStringLiteral("Sucursal"), "s", "General", blue},
        {"L1", QStringLiteral("Servidor"), "s", "General", green},
        {"A2", QStringLiteral("#"), "s", "General", {}},
        {"E2", QStringLiteral("Motivo"), "s", "General", {}},
        {"L2", QStringLiteral("Sel"), "s", "General", {}},
        {"Q2", QStringLiteral("Importe"), "s", "General", {}},
        // A status difference: both status cells marked in their band's hue, nothing else.
        {"A3", 1, "n", "General", {}},
        {"C3", QStringLiteral("Ajuste, \"especial\""), "s", "General", {}},
        {"E3", QStringLiteral("Estatus"), "s", "General", {}},
        {"F3", QStringLiteral("x"), "s", "General", {}},
        {"G3", QStringLiteral("2024-03-01T00:00:00"), "d", "dd/mm/yyyy", {}},
        {"H3", QStringLiteral("N"), "s", "General", branchDiffers},
        {"J3", 1, "n", "General", {}},
        {"K3", 1234.5, "n", "#,##0.000", {}},
        {"N3", QStringLiteral("S"), "s", "General", serverDiffers},
        {"Q3", 1234.5, "n", "#,##0.000", {}},
        // Missing on the server: the value cells of its empty side are shaded.
        {"C4", QStringLiteral("Línea\nnueva"), "s", "General", {}},
        {"E4", QStringLiteral("No existe"), "s", "General", {}},
        {"K4", 10, "n", "#,##0.000", {}},
        {"M4", QJsonValue::Null, "n", "dd/mm/yyyy", empty},
        {"N4", QJsonValue::Null, "n", "General", empty},
        {"Q4", QJsonValue::Null, "n", "#,##0.000", empty},
    };
    for (const Expected& e : cells) {
        SCOPED_TRACE(e.cell);
        const QJsonObject cell = WorkbookCell(rows, QString::fromLatin1(e.cell));
        ASSERT_FALSE(cell.isEmpty());
        EXPECT_EQ(cell.value(u"value"), e.value);
        EXPECT_EQ(cell.value(u"type").toString(), QString::fromLatin1(e.type));
        EXPECT_EQ(cell.value(u"format").toString(), QString::fromLatin1(e.format));
        EXPECT_EQ(cell.value(u"fill").toString(), e.fill);
    }
    EXPECT_EQ(WorkbookCell(rows, QStringLiteral("F1")).value(u"fontColor").toString(), u"FFFFFF");
    // A differing value reads bold in its band's dark hue, as in the grid.
    EXPECT_TRUE(WorkbookCell(rows, QStringLiteral("H3")).value(u"bold").toBool());
    EXPECT_EQ(WorkbookCell(rows, QStringLiteral("H3")).value(u"fontColor").toString(), u"0000C8");
    EXPECT_EQ(WorkbookCell(rows, QStringLiteral("N3")).value(u"fontColor").toString(), u"006400");
    // The tick box of the empty side is no value of it.
    EXPECT_TRUE(WorkbookCell(rows, QStringLiteral("L4")).isEmpty());
    EXPECT_TRUE(WorkbookCell(rows, QStringLiteral("A1")).value(u"bold").toBool());
    // An unticked box and a cell without a difference are left empty and plain.
    EXPECT_TRUE(WorkbookCell(rows, QStringLiteral("L3")).isEmpty());
    EXPECT_TRUE(WorkbookCell(rows, QStringLiteral("I3")).value(u"fill").toString().isEmpty());

    const QJsonObject resumen = WorkbookSheet(book, QStringLiteral("Resumen"));
    const std::pair<const char*, QJsonValue> lines[] = {
        {"A1", QStringLiteral("Desde")},
        {"B1", QStringLiteral("2024-03-01T00:00:00")},
        {"B2", QStringLiteral("2024-03-31T00:00:00")},
        {"A3", QStringLiteral("Sucursal")},
        {"B3", QStringLiteral("7")},
        {"A4", QStringLiteral("Servidor")},
        {"B4", QStringLiteral("central.example:4445")},
        {"A5", QStringLiteral("Búsqueda")},
        {"B5", QStringLiteral("2024-04-02T09:30:15")},
        {"A7", QStringLiteral("Documentos diferentes en la sucursal")},
        {"B7", 1},
        {"B8", 2},
        {"A9", QStringLiteral("Total de docs en la sucursal")},
        {"B9", 3},
        {"A10", QStringLiteral("Total de docs en el servidor")},
        {"B10", 4},
    };
    for (const auto& [reference, value] : lines)
        EXPECT_EQ(WorkbookCell(resumen, QString::fromLatin1(reference)).value(u"value"), value)
            << reference;
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B5")).value(u"type").toString(), u"d");
}

TEST(Workbook, AFileThatCannotBeWrittenIsAnErrorNamingIt) {
    auto table = MakeComparisonTable();
    table->open();
    const QString path = QStringLiteral("/nonexistent-folder/diferencias.xlsx");
    try {
        WriteWorkbook(path, DifferenceReport(*table, 2), ReportSummary{});
        FAIL() << "no error";
    } catch (const ZelmaError& e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("No se pudo escribir el archivo ") + path))
            << e.message().toStdString();
    }
    EXPECT_THROW(WriteTextFile(QStringLiteral("/nonexistent-folder/d.csv"), QStringLiteral("x")),
                 ZelmaError);
}

namespace {

int OpenFiles() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

// A write that throws part-way, here over a table that lacks the report's fields, leaves no
// file behind: neither the target, nor the temporary, nor the workbook's row file held open.
TEST(Workbook, AWriteThatThrowsLeavesNoFileBehind) {
    MemTable table(QStringLiteral("t"), {{QStringLiteral("id"), FieldType::Integer, 0, {}, {}}});
    table.open();
    table.appendRecord({1});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("diferencias.xlsx"));
    const int before = OpenFiles();
    EXPECT_THROW(WriteWorkbook(path, DifferenceReport(table, 2), ReportSummary{}), ZelmaError);
    EXPECT_EQ(OpenFiles(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// For a terminal the table marks what the grid highlights; the text between the marks, and
// the table without them, stay as they were.
TEST_F(DifferenceReportTest, ATerminalSeesTheDifferingValuesMarked) {
    RowNotes notes;
    notes.duplicates.insert(mComparison->rowIdAt(1), DuplicateCount{2, 0});
    const DifferenceReport report(*mComparison, 2);
    const QString plain = report.text();
    const QString coloured = report.text(true, &notes);
    EXPECT_FALSE(plain.contains(u'\x1b'));
    EXPECT_FALSE(report.csv().contains(u'\x1b'));

    // Taking the sequences out gives the plain table back, but for the shaded blanks that end
    // a line.
    static const QRegularExpression sequence(QStringLiteral("\x1b\\[[0-9;]*m"));
    static const QRegularExpression trailing(QStringLiteral(" +\n"));
    EXPECT_EQ(QString(coloured).remove(sequence).replace(trailing, QStringLiteral("\n")), plain);

    const QStringList lines = coloured.split(u'\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_FALSE(lines[0].contains(u'\x1b')); // the headings stay plain
    EXPECT_FALSE(lines[1].contains(u'\x1b'));
    // Row 1, "Estatus": its two "Cancelado" cells, white on the band's blue and green.
    EXPECT_EQ(lines[2].count(QStringLiteral("\x1b[1;97;44mN")), 1) << lines[2].toStdString();
    EXPECT_EQ(lines[2].count(QStringLiteral("\x1b[1;97;42mS")), 1) << lines[2].toStdString();
    EXPECT_EQ(lines[2].count(QStringLiteral("\x1b[0m")), 2);
    // Row 2, missing on the server: its five empty server cells shaded, its folio repeated.
    EXPECT_EQ(lines[3].count(QStringLiteral("\x1b[47m")), 5) << lines[3].toStdString();
    EXPECT_EQ(lines[3].count(QStringLiteral("\x1b[30;43m2")), 1) << lines[3].toStdString();
}

namespace {

// Texts a spreadsheet would take for a formula, and texts that only look near one.
struct FormulaCase {
    const char16_t* text;
    const char16_t* forPerson; // as the person's CSV cell reads once unquoted
};
const FormulaCase kFormulaCases[] = {
    {u"=cmd|' /C notepad'!A1", u"'=cmd|' /C notepad'!A1"},
    {u"+1+2", u"'+1+2"},
    {u"-2+3", u"'-2+3"},
    {u"@SUM(A1:A9)", u"'@SUM(A1:A9)"},
    {u"\tTAB", u"'\tTAB"},
    {u"\rCR", u"'\rCR"},
    {u"Entrada = compra", u"Entrada = compra"},
    {u"'ya con apóstrofo", u"'ya con apóstrofo"},
    {u" =con espacio", u" =con espacio"},
    {u"", u""},
};

} // namespace

// A person's CSV: text cells a spreadsheet would evaluate get an apostrophe, numbers (a
// negative amount included) stay plain, and a byte-order mark says UTF-8.
TEST_F(DifferenceReportTest, APersonsCsvDisarmsFormulasAndCarriesAByteOrderMark) {
    mComparison->first();
    mComparison->edit();
    mComparison->setCurrency(field(Cmp::Costo), Currency{-10000}); // -1.00
    mComparison->post();
    for (const FormulaCase& c : kFormulaCases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        mComparison->first();
        mComparison->edit();
        mComparison->setString(field(Cmp::Concepto), text);
        mComparison->setString(field(Cmp::almacen), text);
        mComparison->setString(field(Cmp::Folio), text); // cut to a folio's width
        mComparison->post();
        const QString folio = mComparison->textAt(mComparison->currentRowId(), field(Cmp::Folio));
        const DifferenceReport report(*mComparison, 2);
        const QString person = report.csv(CsvReader::Person);
        ASSERT_TRUE(person.startsWith(QChar(0xFEFF)));
        // The edited row, wherever its new concept puts it: the one with the negative amount.
        auto edited = [](const QList<QStringList>& records) {
            for (const QStringList& fields : records)
                if (fields.size() == 17 && fields[10] == u"-1.00")
                    return fields;
            return QStringList();
        };
        const QStringList fields = edited(ParseCsv(person.mid(1)));
        ASSERT_EQ(fields.size(), 17);
        EXPECT_EQ(fields[2], QString::fromUtf16(c.forPerson)); // Concepto
        EXPECT_EQ(fields[3], NeutralisedCsvText(folio));       // Folio
        EXPECT_EQ(NeutralisedCsvText(text), QString::fromUtf16(c.forPerson));
        EXPECT_EQ(fields[8], QString::fromUtf16(c.forPerson)); // Almacén
        EXPECT_EQ(fields[10], u"-1.00");                       // Importe: a number
        // The machine's CSV has neither the mark nor the apostrophes.
        const QString machine = report.csv();
        EXPECT_FALSE(machine.startsWith(QChar(0xFEFF)));
        EXPECT_EQ(edited(ParseCsv(machine)).value(2), text);
    }
    // The file the window writes starts with the mark's bytes.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.csv"));
    WriteTextFile(path, DifferenceReport(*mComparison, 2).csv(CsvReader::Person));
    EXPECT_TRUE(FileBytes(path).startsWith("\xEF\xBB\xBF#,Nat,Concepto"));
}

// The machine CSV is lossless: read back by RFC 4180, every cell is the report's own text,
// whatever the texts hold.
TEST_F(DifferenceReportTest, TheMachineCsvReadsBackToTheVeryTexts) {
    const QString awkward[] = {QStringLiteral("=cmd|' /C notepad'!A1"),
                               QStringLiteral("coma, \"comillas\" y ;"),
                               QStringLiteral("línea\r\nnueva\ny\rretorno"),
                               QStringLiteral("\ttabulador\t"),
                               QStringLiteral("'apóstrofo"),
                               QStringLiteral("  espacios  "),
                               QStringLiteral("\"")};
    for (const QString& text : awkward) {
        SCOPED_TRACE(text.toStdString());
        mComparison->first();
        mComparison->edit();
        mComparison->setString(field(Cmp::Concepto), text);
        mComparison->setString(field(Cmp::AlmacenSrv), text);
        mComparison->post();
        const DifferenceReport report(*mComparison, 2);
        const QList<QStringList> records = ParseCsv(report.csv());
        ASSERT_EQ(records.size(), 1 + report.rowCount());
        for (int row = 0; row < report.rowCount(); ++row) {
            ASSERT_EQ(records[row + 1].size(), 17);
            for (int c = 0; c < 17; ++c)
                EXPECT_EQ(records[row + 1][c], report.plainText(row, std::size_t(c)))
                    << "row " << row << " column " << c;
        }
        EXPECT_TRUE(records[1].contains(text) || records[2].contains(text));
    }
}

// On a full disk neither kind of export touches the old file; the temporary goes, and the
// error names the file and the reason in the user's words.
TEST_F(DifferenceReportTest, AFullDiskLeavesTheOldExportAsItWas) {
    ZELMA_SMALL_DISK(disk, 128);
    const DifferenceReport report(*mComparison, 2);
    struct Case {
        const char* name;
        std::function<void(const QString&)> write;
    };
    const Case cases[] = {
        {"diferencias.csv",
         [&](const QString& path) { WriteTextFile(path, report.csv(CsvReader::Person)); }},
        {"diferencias.xlsx",
         [&](const QString& path) { WriteWorkbook(path, report, ReportSummary{}); }},
    };
    for (const Case& c : cases)
        PutFile(disk.filePath(QString::fromLatin1(c.name)), "el archivo anterior");
    disk.fill();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = disk.filePath(QString::fromLatin1(c.name));
        try {
            c.write(path);
            ADD_FAILURE() << "no error";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("No se pudo escribir el archivo ") + path +
                                       QStringLiteral(": no queda espacio en el disco"));
        }
        EXPECT_EQ(FileBytes(path), QByteArray("el archivo anterior"));
    }
    QStringList left = disk.leftovers();
    left.sort();
    EXPECT_EQ(left,
              (QStringList{QStringLiteral("diferencias.csv"), QStringLiteral("diferencias.xlsx")}));
}

// Rows past a sheet's room continue on "Diferencias (2)" and on, each sheet under the same
// heading rows, and the summary says so. The room is shortened here; the full one is a
// million rows.
TEST_F(DifferenceReportTest, RowsPastASheetsRoomContinueOnFurtherSheets) {
    EXPECT_EQ(kMaxRowsPerSheet, 1048576 - 2);
    EXPECT_EQ(DifferenceSheetNames(kMaxRowsPerSheet), QStringList{QStringLiteral("Diferencias")});
    EXPECT_EQ(DifferenceSheetNames(kMaxRowsPerSheet + 1),
              (QStringList{QStringLiteral("Diferencias"), QStringLiteral("Diferencias (2)")}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.xlsx"));
    const DifferenceReport report(*mComparison, 2);
    ASSERT_EQ(report.rowCount(), 2);
    WriteWorkbook(path, report, ReportSummary{}, 1);
    const QJsonObject book = ReadWorkbook(path);
    QStringList names;
    for (const QJsonValue& sheet : book.value(u"sheets").toArray())
        names << sheet.toObject().value(u"name").toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Diferencias"), QStringLiteral("Diferencias (2)"),
                                  QStringLiteral("Resumen")}));
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const QJsonObject sheet = WorkbookSheet(book, names[s]);
        EXPECT_EQ(sheet.value(u"maxRow").toInt(), 3);
        EXPECT_EQ(WorkbookCell(sheet, QStringLiteral("A1")).value(u"value").toString(),
                  u"Documento");
        EXPECT_EQ(WorkbookCell(sheet, QStringLiteral("C2")).value(u"value").toString(),
                  u"Concepto");
        EXPECT_EQ(WorkbookCell(sheet, QStringLiteral("A3")).value(u"value").toInt(), s + 1);
    }
    const QJsonObject resumen = WorkbookSheet(book, QStringLiteral("Resumen"));
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("A12")).value(u"value").toString(),
              u"Filas exportadas");
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B12")).value(u"value").toInt(), 2);
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B13")).value(u"value").toString(),
              u"Diferencias, Diferencias (2)");
    EXPECT_TRUE(WorkbookCell(resumen, QStringLiteral("A14"))
                    .value(u"value")
                    .toString()
                    .startsWith(u"Las filas no caben en una hoja"));
}
