/*
 * Fills an in-memory branch table by hand and compares the CSV and the text table that
 * DifferenceReport makes of it. The fixture attaches the view to both tables and the flags,
 * appends rows, then writes each row's motive and server values in an edit and post pair. Turning
 * the filter on and refreshing settles which rows a report sees, so a test that changes flags or
 * rows refreshes again before it builds its report.
 */
#include "cli/DifferenceReport.h"
#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"

#include <gtest/gtest.h>

namespace {

// Two shown rows whose texts need care in either format, and one without a difference.
class DifferenceReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        AttachDifferenceView(*mLocal, *mSrv, flags);
        ApplyDecimals(*mLocal, 2);
        mLocal->open();
        // Currency counts ten-thousandths: 12345000 is 1234.5, which the CSV shows at two decimals
        // as 1,234.50.
        mLocal->appendRecord({1, QStringLiteral("E"), QStringLiteral("Ajuste, \"especial\""),
                              QStringLiteral("1"), QDate(2024, 3, 1), QStringLiteral("N"),
                              QStringLiteral("Almacén general"), 1, Currency{12345000}, true});
        mLocal->edit();
        mLocal->setInt(field(Cmp::FF), Motive::Status);
        mLocal->setString(field(Cmp::EstatusSrv), QStringLiteral("S"));
        mLocal->setString(field(Cmp::AlmacenSrv), QStringLiteral("Almacén general"));
        mLocal->setInt(field(Cmp::PartidasSrv), 1);
        mLocal->setCurrency(field(Cmp::CostoSrv), Currency{12345000});
        mLocal->setInt(field(Cmp::IDSrv), 41);
        mLocal->post();
        mLocal->appendRecord({2, QStringLiteral("S"), QStringLiteral("Línea\nnueva"),
                              QStringLiteral("2"), QDate(2024, 3, 2), QStringLiteral("N"),
                              QStringLiteral("Bodega"), 2, Currency{100000}, true});
        // No server value is set for this row, so its CSV line ends in five empty cells after the
        // 0 of SelSrv.
        mLocal->edit();
        mLocal->setInt(field(Cmp::FF), Motive::Missing);
        mLocal->post();
        mLocal->appendRecord({3, QStringLiteral("E"), QStringLiteral("Igual"), QStringLiteral("3"),
                              QDate(2024, 3, 3), QStringLiteral("N"), QStringLiteral("Bodega"), 1,
                              Currency{10000}, true});
        mLocal->edit();
        mLocal->setInt(field(Cmp::FF), Motive::None);
        mLocal->post();
        mLocal->setFiltered(true);
        mLocal->refresh();
    }

    // The view consults these flags again at each refresh, so a test can change them after SetUp.
    // Declared before the tables, they are also destroyed after them.
    ViewFlags flags;
    std::unique_ptr<MemTable> mLocal = MakeComparisonTable();
    std::unique_ptr<MemTable> mSrv = MakeServerTable();
};

} // namespace

TEST_F(DifferenceReportTest, CsvQuotesWhatWouldSplitAFieldAndKeepsTheText) {
    const DifferenceReport report(*mLocal);
    EXPECT_EQ(report.rowCount(), 2);
    // Quotes inside a text are doubled, and the line break stays as it is within its quoted cell.
    // Amounts need quoting too, because the group separator of 1,234.50 is a comma.
    EXPECT_EQ(report.csv(),
              QStringLiteral(
                  "#,Nat,Concepto,Folio,Motivo,Sel,Fecha,Cancelado,Almacén,Ptds,Importe,SelSrv,"
                  "FechaSrv,CanceladoSrv,AlmacénSrv,PtdsSrv,ImporteSrv\r\n"
                  "1,E,\"Ajuste, \"\"especial\"\"\",1,Estatus,1,01/03/24,N,Almacén general,1,"
                  "\"1,234.50\",0,,S,Almacén general,1,\"1,234.50\"\r\n"
                  "2,S,\"Línea\nnueva\",2,No existe,1,02/03/24,N,Bodega,2,10.00,0,,,,,\r\n"));
}

TEST_F(DifferenceReportTest, TableKeepsOneLinePerRowAndFollowsTheView) {
    QStringList lines = DifferenceReport(*mLocal).table().split(u'\n');
    ASSERT_EQ(lines.takeLast(), QString()); // the last line ends too
    // Two heading lines and two rows.
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Documento ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("#  Nat  Concepto")));
    // The line break in the concept becomes a space here; kept, it would spread the row over two
    // lines.
    EXPECT_TRUE(lines[3].contains(QStringLiteral("Línea nueva")));
    // Every "|" of a row sits under the header's: the columns line up.
    const qsizetype bar = lines[1].indexOf(u'|');
    for (const QString& line : lines)
        EXPECT_EQ(line.indexOf(u'|'), bar) << line.toStdString();

    // With every kind unticked the view, and so the report, is empty.
    flags = {false, false, false, false};
    mLocal->refresh();
    const DifferenceReport empty(*mLocal);
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_EQ(empty.table().count(u'\n'), 2);
}

// The report shows amounts through the grid's exact rounding: 10.25 and 10.35 at one decimal
// are halves, both rounded up.
TEST_F(DifferenceReportTest, AmountsRoundAsTheGridRoundsThem) {
    // The third row has no difference and is hidden by the filter, so the filter goes off to reach
    // it at position 2.
    mLocal->setFiltered(false);
    mLocal->editRow(mLocal->rowIdAt(2));
    mLocal->setCurrency(field(Cmp::Costo), Currency{102500});
    mLocal->setCurrency(field(Cmp::CostoSrv), Currency{-103500});
    mLocal->setInt(field(Cmp::FF), Motive::Amount);
    mLocal->post();
    flags.boolCosto = true;
    ApplyDecimals(*mLocal, 1);
    mLocal->setFiltered(true);
    mLocal->refresh();
    const QStringList lines = DifferenceReport(*mLocal).csv().split(QStringLiteral("\r\n"));
    // The header, three rows and the empty piece after the last line end.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",\"1,234.5\",")));
    // The negative half moves away from zero: -10.35 becomes -10.4, as 10.25 becomes 10.3.
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(",10.3,0,,,,,-10.4"))) << lines[3].toStdString();
}
