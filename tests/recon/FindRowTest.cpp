// Finding a shown row by folio or part of its concept, going round the view.
#include "recon/FindRow.h"
#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FindRow, NextShownMatchGoingRound) {
    ViewFlags flags;
    auto comparison = MakeComparisonTable();
    auto serverTable = MakeServerTable();
    AttachDifferenceView(*comparison, *serverTable, flags);
    comparison->open();
    struct Row {
        const char16_t* concepto;
        const char16_t* folio;
        int motive;
    };
    // In index order; the amount row is hidden by default, the unchanged one always.
    const Row rows[] = {{u"Ajuste de entrada", u"15", Motive::Status},
                        {u"Ajuste de entrada", u"150", Motive::Missing},
                        {u"Entrada por compra", u"7", Motive::Amount},
                        {u"Salida", u"15", Motive::None},
                        {u"Salida", u"16", Motive::Lines}};
    for (const Row& r : rows) {
        comparison->append();
        comparison->setString(field(Cmp::Concepto), QString::fromUtf16(r.concepto));
        comparison->setString(field(Cmp::Folio), QString::fromUtf16(r.folio));
        comparison->setInt(field(Cmp::FF), r.motive);
        comparison->post();
    }
    comparison->setIndexFieldNames(kIndexFields);
    comparison->setFiltered(true);
    ASSERT_EQ(comparison->recordCount(), 3); // positions: 0 Ajuste/15, 1 Ajuste/150, 2 Salida/16

    struct Case {
        const char16_t* text;
        int from;
        int found;
    };
    const Case cases[] = {
        {u"15", -1, 0},      // a folio, whole: not 150
        {u"15", 0, 0},       // the only match, found again from itself
        {u" 150 ", 0, 1},    // blanks aside
        {u"AJUSTE", 0, 1},   // part of a concept, letter case aside
        {u"ajuste", 1, 0},   // going round to the first
        {u"salida", 2, 2},   // the one match, from itself
        {u"compra", -1, -1}, // hidden by the filter
        {u"15", 99, 0},      // outside the view: from the start
        {u"", 0, -1},        // nothing to look for
        {u"Inventario", 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindShownRow(*comparison, QString::fromUtf16(c.text), c.from), c.found)
            << QString::fromUtf16(c.text).toStdString() << " from " << c.from;

    flags.boolCosto = true;
    comparison->refresh();
    EXPECT_EQ(FindShownRow(*comparison, u"compra"_s, -1), 2);
}
