// The cells a row's motive marks, from rows as the comparison leaves them.
#include "recon/RowMarks.h"

#include <cctype>
#include <gtest/gtest.h>

namespace {

// Builds a mask with one bit per field, at the position given by field(), in the form MarkRow
// reports its marks. The shift is on a 32-bit value, so it holds only for field positions below
// 32.
constexpr quint32 bits(std::initializer_list<Cmp> fields) {
    quint32 out = 0;
    for (Cmp f : fields)
        out |= 1u << field(f);
    return out;
}

// Takes ten-thousandths as they are, so 102399 is exactly 10.2399 and no rounding from a double
// enters the cases.
Currency amount(qint64 units) {
    return Currency{units};
}

// One row to build and the two masks expected for it. Values of a side whose flag is false are
// never written, which is why nullptr and zeros stand there.
struct MarkCase {
    const char* name;
    int motive;
    bool branchSide; // the row holds a branch document
    bool serverSide; // the row holds the server's values
    const char* estatus;
    const char* estatusSrv;
    int partidas;
    int partidasSrv;
    qint64 costo; // ten-thousandths
    qint64 costoSrv;
    int decimals;
    quint32 differing;
    quint32 empty;
};

const quint32 kStatus = bits({Cmp::Estatus, Cmp::EstatusSrv});
const quint32 kLines = bits({Cmp::Partidas, Cmp::PartidasSrv});
const quint32 kAmounts = bits({Cmp::Costo, Cmp::CostoSrv});
// The cells expected in the empty mask when the row has no branch document. Concepto and Folio
// stay out because the row carries them whichever side is present.
const quint32 kBranch = bits({Cmp::Fecha, Cmp::Estatus, Cmp::almacen, Cmp::Partidas, Cmp::Costo});
const quint32 kServer =
    bits({Cmp::FechaSrv, Cmp::EstatusSrv, Cmp::AlmacenSrv, Cmp::PartidasSrv, Cmp::CostoSrv});

const MarkCase kCases[] = {
    {"no difference", Motive::None, true, true, "N", "N", 3, 3, 100000, 100000, 2, 0, 0},
    // Only the motive's cells: the amounts differ too, but the status decided.
    {"status", Motive::Status, true, true, "N", "S", 3, 3, 100000, 200000, 2, kStatus, 0},
    {"lines", Motive::Lines, true, true, "N", "N", 3, 4, 100000, 100000, 2, kLines, 0},
    {"amount at the second decimal", Motive::Amount, true, true, "N", "N", 3, 3, 102300, 102400, 2,
     kAmounts, 0},
    // 10.2399 and 10.2400 both read 10.24 with two decimals, 10.2399 and 10.2400 with four.
    {"amount that reads the same", Motive::Amount, true, true, "N", "N", 3, 3, 102399, 102400, 2, 0,
     0},
    {"amount read with four decimals", Motive::Amount, true, true, "N", "N", 3, 3, 102399, 102400,
     4, kAmounts, 0},
    {"amount read with five decimals", Motive::Amount, true, true, "N", "N", 3, 3, 102399, 102400,
     5, kAmounts, 0},
    // Halves round away from zero: 10.245 reads 10.25, 10.235 reads 10.24.
    {"halves away from zero", Motive::Amount, true, true, "N", "N", 3, 3, 102450, 102350, 2,
     kAmounts, 0},
    {"negative halves", Motive::Amount, true, true, "N", "N", 3, 3, -10050, -10049, 2, kAmounts, 0},
    {"negative amounts that read the same", Motive::Amount, true, true, "N", "N", 3, 3, -10050,
     -10051, 2, 0, 0},
    {"one decimal", Motive::Amount, true, true, "N", "N", 3, 3, 102400, 102500, 1, kAmounts, 0},
    {"one decimal, same reading", Motive::Amount, true, true, "N", "N", 3, 3, 102600, 102900, 1, 0,
     0},
    {"missing on the server", Motive::Missing, true, false, "N", nullptr, 3, 0, 100000, 0, 2, 0,
     kServer},
    {"missing on the branch", Motive::Missing, false, true, nullptr, "N", 0, 3, 0, 100000, 2, 0,
     kBranch},
    {"unknown motive", 7, true, true, "N", "S", 3, 4, 100000, 200000, 2, 0, 0},
};

class RowMarksTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(RowMarksTest, MarksTheMotivesCells) {
    const MarkCase& c = GetParam();
    auto comparison = MakeComparisonTable();
    comparison->open();
    comparison->append();
    comparison->setString(field(Cmp::Concepto), QStringLiteral("Entrada"));
    comparison->setString(field(Cmp::Folio), QStringLiteral("1"));
    // A side that is absent is left unwritten rather than set to zero, so its id stays null as in
    // a newly appended row.
    if (c.branchSide) {
        comparison->setInt(field(Cmp::id), 10);
        comparison->setQDate(field(Cmp::Fecha), QDate(2026, 12, 1));
        comparison->setString(field(Cmp::Estatus), QString::fromLatin1(c.estatus));
        comparison->setInt(field(Cmp::Partidas), c.partidas);
        comparison->setCurrency(field(Cmp::Costo), amount(c.costo));
    }
    if (c.serverSide) {
        comparison->setInt(field(Cmp::IDSrv), 20);
        comparison->setString(field(Cmp::EstatusSrv), QString::fromLatin1(c.estatusSrv));
        comparison->setInt(field(Cmp::PartidasSrv), c.partidasSrv);
        comparison->setCurrency(field(Cmp::CostoSrv), amount(c.costoSrv));
    }
    comparison->setInt(field(Cmp::FF), c.motive);
    comparison->post();

    // MarkRow takes a row id, not a position, so position 0 of the only row is turned into its id
    // first.
    const RowMarks marks = MarkRow(*comparison, comparison->rowIdAt(0), c.decimals);
    EXPECT_EQ(marks.differing, c.differing);
    // The warehouse cells, and the server's date, are never filled here, yet rows with both sides
    // expect 0: the mask tells of a whole side missing, not of single null cells.
    EXPECT_EQ(marks.empty, c.empty);
    EXPECT_EQ(marks.any(), c.differing != 0 || c.empty != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowMarksTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    // Test names may hold only letters, digits and underscores, and must be unique, so two case
    // names must differ in more than punctuation.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Changing the decimals changes the marks as it changes the reading, in both directions.
TEST(RowMarks, ShownAmountFollowsTheDecimals) {
    // The result counts units of the last decimal shown: 10.2399 reads 10.2 with one decimal,
    // hence 102.
    EXPECT_EQ(ShownAmount(amount(102399), 1), 102);
    EXPECT_EQ(ShownAmount(amount(102399), 2), 1024);
    EXPECT_EQ(ShownAmount(amount(102399), 3), 10240);
    EXPECT_EQ(ShownAmount(amount(102399), 4), 102399);
    // Only four decimals are stored, so a fifth adds nothing and the units come back unchanged.
    EXPECT_EQ(ShownAmount(amount(102399), 5), 102399);
    // With three decimals -0.0005 is a half and goes away from zero to -0.001, while -0.0004 goes
    // to 0.
    EXPECT_EQ(ShownAmount(amount(-5), 3), -1);
    EXPECT_EQ(ShownAmount(amount(-4), 3), 0);
    EXPECT_EQ(ShownAmount(amount(5), 3), 1);
    EXPECT_EQ(ShownAmount(amount(4), 3), 0);
    // The largest amounts a currency field holds stay exact.
    const qint64 big = Q_INT64_C(922337203685477) * 10000 + 5807;
    EXPECT_EQ(ShownAmount(amount(big), 4), big);
    // The value is the largest a qint64 holds, so adding half a step of 500 before dividing by
    // 1000 would overflow. The remainder 807 rounds the quotient up from 9223372036854775.
    EXPECT_EQ(ShownAmount(amount(big), 1), Q_INT64_C(9223372036854776));
    EXPECT_EQ(ShownAmount(amount(-big), 1), -Q_INT64_C(9223372036854776));
}

} // namespace
