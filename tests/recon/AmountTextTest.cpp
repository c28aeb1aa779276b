#include "table/AmountText.h"
#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
constexpr qint64 kSmallest = std::numeric_limits<qint64>::min();

} // namespace

// Amounts are counts of ten-thousandths, rounded to the decimals shown exactly on the count,
// half away from zero: 10.25 and 10.35 both end in a true half at one decimal, 1.005 and
// 2.675 at two, although none of them is held exactly by a double.
TEST(AmountText, RoundsTheExactCountHalfAwayFromZero) {
    const QLocale mexico(QLocale::Spanish, QLocale::Mexico);
    const QLocale spain(QLocale::Spanish, QLocale::Spain);
    const QLocale sweden(QLocale::Swedish, QLocale::Sweden);
    struct Case {
        qint64 count;
        int decimals;
        const QLocale& locale;
        bool groups;
        const char16_t* text;
    };
    const Case cases[] = {
        {102500, 1, mexico, true, u"10.3"},
        {103500, 1, mexico, true, u"10.4"},
        {102499, 1, mexico, true, u"10.2"},
        {10050, 2, mexico, true, u"1.01"},
        {26750, 2, mexico, true, u"2.68"},
        {26749, 2, mexico, true, u"2.67"},
        {-102500, 1, mexico, true, u"-10.3"},
        {-10050, 2, mexico, true, u"-1.01"},
        {-26750, 2, mexico, true, u"-2.68"},
        {-50, 2, mexico, true, u"-0.01"},
        {-49, 2, mexico, true, u"0.00"}, // nothing left to be negative
        {0, 2, mexico, true, u"0.00"},
        {5000, 0, mexico, true, u"1"},
        {4999, 0, mexico, true, u"0"},
        {-5000, 0, mexico, true, u"-1"},
        {99995, 2, mexico, true, u"10.00"}, // the carry reaches the whole part
        {9999999500, 0, mexico, true, u"1,000,000"},
        {12345, 4, mexico, true, u"1.2345"},
        {123456789, 5, mexico, true, u"12,345.67890"},
        {-1, 5, mexico, true, u"-0.00010"},
        {-1, 4, mexico, true, u"-0.0001"},
        {-1, 3, mexico, true, u"0.000"},
        {12345678900, 2, mexico, false, u"1234567.89"},
        {kLargest, 0, mexico, true, u"922,337,203,685,478"},
        {kLargest, 1, mexico, true, u"922,337,203,685,477.6"},
        {kLargest, 4, mexico, true, u"922,337,203,685,477.5807"},
        {kLargest, 5, mexico, true, u"922,337,203,685,477.58070"},
        {kSmallest, 0, mexico, true, u"-922,337,203,685,478"},
        {kSmallest, 2, mexico, true, u"-922,337,203,685,477.58"},
        {kSmallest, 5, mexico, false, u"-922337203685477.58080"},
        // The locale's own separators and minus sign.
        {-12345678950, 2, spain, true, u"-1.234.567,90"},
        {102500, 1, spain, false, u"10,3"},
        {-12345678950, 1, sweden, true,
         u"\u2212"
         u"1\u00A0234\u00A0567,9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AmountText(c.count, c.decimals, c.locale, c.groups), QString::fromUtf16(c.text))
            << c.count << " at " << c.decimals << " in " << c.locale.name().toStdString();
}

// The grid's two "Importe" columns show amounts through the same rounding at every choice of
// the decimals editor.
TEST(AmountText, IsWhatTheAmountColumnsShow) {
    auto t = MakeComparisonTable();
    t->open();
    t->appendRecord({1, QStringLiteral("E"), QStringLiteral("A"), QStringLiteral("1"),
                     QDate(2024, 3, 1), QStringLiteral("N"), QStringLiteral("Almacén"), 1,
                     Currency{102500}, true});
    t->edit();
    t->setCurrency(field(Cmp::CostoSrv), Currency{-26750});
    t->post();
    const int row = t->currentRowId();
    const std::pair<const char16_t*, const char16_t*> shown[] = {
        {u"10.3", u"-2.7"}, {u"10.25", u"-2.68"}, {u"10.250", u"-2.675"}};
    for (int decimals = 1; decimals <= 3; ++decimals) {
        ApplyDecimals(*t, decimals);
        EXPECT_EQ(t->displayTextAt(row, field(Cmp::Costo)),
                  QString::fromUtf16(shown[decimals - 1].first));
        EXPECT_EQ(t->displayTextAt(row, field(Cmp::CostoSrv)),
                  QString::fromUtf16(shown[decimals - 1].second));
    }
}
