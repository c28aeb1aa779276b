#include "recon/ComparisonTables.h"
#include "seams/Error.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

// Appends a branch document the way the branch load does.
void addDoc(MemTable& t, int id, const QString& concepto, const QString& folio,
            double amount = 0.0) {
    t.appendRecord({id, QStringLiteral("E"), concepto, folio, QDate(2024, 3, 1),
                    QStringLiteral("N"), QStringLiteral("Almacén general"), 1,
                    Currency::fromDouble(amount), true});
}

QStringList walkKeys(MemTable& t) {
    QStringList keys;
    for (t.first(); !t.eof(); t.next())
        keys << t.asText(field(Cmp::Concepto)) + u'/' + t.asText(field(Cmp::Folio));
    return keys;
}

} // namespace

TEST(MemTable, NewRowsTakeTheDeclaredDefaults) {
    auto local = MakeComparisonTable();
    auto srv = MakeServerTable();
    local->open();
    srv->open();
    local->append();
    srv->append();
    EXPECT_FALSE(local->asBool(field(Cmp::Sel)));
    EXPECT_FALSE(local->asBool(field(Cmp::SelSrv)));
    EXPECT_EQ(local->asInt(field(Cmp::FF)), 0);
    EXPECT_FALSE(local->isNull(field(Cmp::FF)));
    EXPECT_TRUE(local->isNull(field(Cmp::id)));
    EXPECT_TRUE(local->isNull(field(Cmp::Costo)));
    EXPECT_TRUE(srv->asBool(field(Srv::Sel)));
    EXPECT_EQ(srv->asInt(field(Srv::FF)), 0);
    EXPECT_TRUE(srv->isNull(field(Srv::OtherCosto)));
    local->post();
    srv->post();
    EXPECT_EQ(local->recordCount(), 1);
    // Append by position fills the first fields and leaves the rest at their defaults.
    local->appendRecord({7, QStringLiteral("S")});
    EXPECT_EQ(local->asInt(field(Cmp::id)), 7);
    EXPECT_EQ(local->asText(field(Cmp::Nat)), u"S");
    EXPECT_TRUE(local->isNull(field(Cmp::Concepto)));
    EXPECT_FALSE(local->asBool(field(Cmp::Sel)));
    EXPECT_EQ(local->asInt(field(Cmp::FF)), 0);
    // A cancelled row leaves nothing behind for the next one, across the edge of a chunk of
    // storage too.
    for (int i = 0; i < 40000; ++i) {
        local->append();
        local->setInt(field(Cmp::id), 99);
        local->setBool(field(Cmp::Sel), true);
        local->setInt(field(Cmp::FF), 4);
        if (i % 3 == 0) {
            local->cancel();
            local->append();
            EXPECT_TRUE(local->isNull(field(Cmp::id)));
            EXPECT_FALSE(local->asBool(field(Cmp::Sel)));
            ASSERT_EQ(local->asInt(field(Cmp::FF)), 0) << i;
        }
        local->post();
    }
    EXPECT_EQ(local->rowCountAll(), 40002);
}

TEST(MemTable, TextIsCutToTheFieldWidth) {
    auto t = MakeComparisonTable();
    t->open();
    const QString longName = QString(60, u'x') + QStringLiteral("ñ");
    t->appendRecord({1, QStringLiteral("EXTRA"), longName, QStringLiteral("ABCDEFGHIJKL")});
    EXPECT_EQ(t->asText(field(Cmp::Nat)), u"E");
    EXPECT_EQ(t->asText(field(Cmp::Concepto)), QString(50, u'x'));
    EXPECT_EQ(t->asText(field(Cmp::Folio)), u"ABCDEFGHI");
    // Non-ASCII text of the code page survives storage.
    t->appendRecord(
        {2, QStringLiteral("S"), QStringLiteral("Devolución ñandú"), QStringLiteral("Ñ1")});
    EXPECT_EQ(t->asText(field(Cmp::Concepto)), u"Devolución ñandú");
    EXPECT_EQ(t->asText(field(Cmp::Folio)), u"Ñ1");

    // Keys that differ only past the widths are one key once cut.
    t->setIndexFieldNames(kIndexFields);
    ASSERT_TRUE(
        t->findKey(QString(50, u'x') + QStringLiteral("otro"), QStringLiteral("ABCDEFGHIZZ")));
    EXPECT_EQ(t->asInt(field(Cmp::id)), 1);
    ASSERT_TRUE(t->findKey(QStringLiteral("Devolución ñandú"), QStringLiteral("Ñ1")));
    EXPECT_EQ(t->asInt(field(Cmp::id)), 2);
}

TEST(MemTable, CurrencyKeepsFourDecimalsRoundedHalfToEven) {
    struct Case {
        double value;
        qint64 units;
    };
    const Case cases[] = {{10.2399, 102399}, {10.23995, 102400},
                          {0.00005, 0},      {0.00025, 2},
                          {0.00035, 4},      {0.00045, 4},
                          {2.00015, 20002},  {-1.005, -10050},
                          {-0.00005, 0},     {123456.78, 1234567800},
                          {2.5e-5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Currency::fromDouble(c.value).units, c.units) << c.value;
    EXPECT_THROW(Currency::fromDouble(1e300), ZelmaError);

    auto t = MakeServerTable();
    t->open();
    t->append();
    t->setText(field(Srv::Costo), QStringLiteral("10.23456"));
    EXPECT_EQ(t->asCurrency(field(Srv::Costo)).units, 102346);
    t->setText(field(Srv::Costo), QString());
    EXPECT_TRUE(t->isNull(field(Srv::Costo)));
    EXPECT_THROW(t->setText(field(Srv::Costo), QStringLiteral("1O.5")), ZelmaError);
    EXPECT_THROW(t->setText(field(Srv::Partidas), QStringLiteral("3x")), ZelmaError);
    EXPECT_THROW(t->setText(14, QStringLiteral("1")), ZelmaError); // beyond the declared fields
    t->setDate(field(Srv::Fecha), 43831.75);
    EXPECT_EQ(t->asDate(field(Srv::Fecha)), QDate(2020, 1, 1));
    EXPECT_THROW(t->setDate(field(Srv::Fecha), 1e12), ZelmaError);
    t->cancel();
    EXPECT_EQ(t->recordCount(), 0);
}

// Numbers from the server are read only as plain numbers with the client's decimal separator:
// a group separator or the other separator fails, never reading as another number. Digits past
// the fourth decimal round to the nearest ten-thousandth, halves to even, on the exact digits.
TEST(MemTable, NumbersReadOnlyPlainWithTheClientsDecimalSeparator) {
    struct LocaleScope {
        QLocale saved;
        ~LocaleScope() { QLocale::setDefault(saved); }
    } scope;
    const QLocale spain(QLocale::Spanish, QLocale::Spain);
    const QLocale mexico(QLocale::Spanish, QLocale::Mexico);
    struct Case {
        const QLocale& locale;
        Srv field;
        const char16_t* text;
        std::optional<qint64> value; // ten-thousandths, lines or the day; none: refused
    };
    const qint64 largest = std::numeric_limits<qint64>::max();
    const qint64 jan1st2020 = QDate(2020, 1, 1).toJulianDay();
    const Case cases[] = {
        {spain, Srv::Costo, u"1234,5678", 12345678},
        {spain, Srv::Costo, u"-0,5", -5000},
        {spain, Srv::Costo, u"12.345", {}},
        {spain, Srv::Costo, u"1.234,5", {}},
        {spain, Srv::Costo, u"1234.5", {}},
        {spain, Srv::Costo, u"0,00005", 0},
        {spain, Srv::Costo, u"0,00015", 2},
        {spain, Srv::Costo, u"0,000250", 2},
        {spain, Srv::Costo, u"0,000251", 3},
        {spain, Srv::Costo, u"-0,00035", -4},
        {spain, Srv::Costo, u"922337203685477,5807", largest},
        {spain, Srv::Costo, u"922337203685477,58074", largest},
        {spain, Srv::Costo, u"922337203685477,5808", {}},
        {spain, Srv::Costo, u"0000000000000000000012,5", 125000},
        {spain, Srv::Costo, u" 12", {}},
        {spain, Srv::Costo, u"+12", {}},
        {spain, Srv::Costo, u"1e3", {}},
        {spain, Srv::Costo, u"12,", {}},
        {spain, Srv::Costo, u",5", {}},
        {spain, Srv::Costo, u"-", {}},
        {spain, Srv::Costo, u"\u0661\u0662", {}}, // digits of another script
        {spain, Srv::Partidas, u"12", 12},
        {spain, Srv::Partidas, u"-2147483648", std::numeric_limits<int>::min()},
        {spain, Srv::Partidas, u"2147483648", {}},
        {spain, Srv::Partidas, u"000000000007", 7},
        {spain, Srv::Partidas, u"12,0", {}},
        {spain, Srv::Partidas, u"1.000", {}},
        {spain, Srv::Fecha, u"43831", jan1st2020},
        {spain, Srv::Fecha, u"43831,75", jan1st2020},
        {spain, Srv::Fecha, u"43.831", {}},
        {mexico, Srv::Costo, u"12.345", 123450},
        {mexico, Srv::Costo, u"12,345", {}},
        {mexico, Srv::Costo, u"1,234.5", {}},
        {mexico, Srv::Fecha, u"43831.5", jan1st2020},
        {mexico, Srv::Fecha, u"43,831", {}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(c.locale.name().toStdString() + " " + text.toStdString());
        QLocale::setDefault(c.locale);
        auto t = MakeServerTable();
        t->open();
        t->append();
        const int f = field(c.field);
        if (!c.value) {
            EXPECT_THROW(t->setText(f, text), ZelmaError);
            continue;
        }
        t->setText(f, text);
        if (c.field == Srv::Costo)
            EXPECT_EQ(t->asCurrency(f).units, *c.value);
        else if (c.field == Srv::Fecha)
            EXPECT_EQ(t->asDate(f).toJulianDay(), *c.value);
        else
            EXPECT_EQ(t->asInt(f), *c.value);
    }
}

TEST(MemTable, IndexOrdersByLocaleCaseSensitiveTextAndFindsTheFirstOfAKey) {
    auto t = MakeComparisonTable();
    t->open();
    addDoc(*t, 1, QStringLiteral("ajuste"), QStringLiteral("9"));
    addDoc(*t, 2, QStringLiteral("Ajuste"), QStringLiteral("9"));
    addDoc(*t, 3, QStringLiteral("ajuste"), QStringLiteral("10"));
    addDoc(*t, 4, QStringLiteral("Compra"), QStringLiteral("1"));
    addDoc(*t, 5, QStringLiteral("ajuste"), QStringLiteral("9")); // duplicate key, added later
    addDoc(*t, 6, QStringLiteral("Ábaco"), QStringLiteral("1"));
    t->setIndexFieldNames(kIndexFields);

    // Linguistic order: accents do not push Á past the other letters, folios sort as text.
    const QStringList keys = walkKeys(*t);
    ASSERT_EQ(keys.size(), 6);
    EXPECT_EQ(keys.front(), u"Ábaco/1");
    EXPECT_LT(keys.indexOf(u"ajuste/10"), keys.indexOf(u"ajuste/9"));
    EXPECT_EQ(keys.back(), u"Compra/1");

    ASSERT_TRUE(t->findKey({QStringLiteral("ajuste"), QStringLiteral("9")}));
    EXPECT_EQ(t->asInt(field(Cmp::id)), 1); // the first of the two in index order
    ASSERT_TRUE(t->findKey({QStringLiteral("Ajuste"), QStringLiteral("9")}));
    EXPECT_EQ(t->asInt(field(Cmp::id)), 2);
    EXPECT_FALSE(t->findKey({QStringLiteral("AJUSTE"), QStringLiteral("9")}));
    EXPECT_FALSE(t->findKey({QStringLiteral("ajuste"), QStringLiteral("09")}));

    // A row appended while the index is current is found at once and walked in its place.
    addDoc(*t, 7, QStringLiteral("Baja"), QStringLiteral("5"));
    addDoc(*t, 8, QStringLiteral("Baja"), QStringLiteral("5"));
    ASSERT_TRUE(t->findKey({QStringLiteral("Baja"), QStringLiteral("5")}));
    EXPECT_EQ(t->asInt(field(Cmp::id)), 7);
    // Among the appended rows too, case counts, a key held before comes first, and a search
    // on the leading field alone finds the first row of that name.
    EXPECT_FALSE(t->findKey({QStringLiteral("baja"), QStringLiteral("5")}));
    addDoc(*t, 9, QStringLiteral("Compra"), QStringLiteral("1"));
    ASSERT_TRUE(t->findKey({QStringLiteral("Compra"), QStringLiteral("1")}));
    EXPECT_EQ(t->asInt(field(Cmp::id)), 4);
    ASSERT_TRUE(t->findKey(QStringList{QStringLiteral("Baja")}));
    EXPECT_EQ(t->asInt(field(Cmp::id)), 7);
    ASSERT_TRUE(t->findKey({QStringLiteral("Baja"), QStringLiteral("5")}));
    t->edit();
    t->setInt(field(Cmp::FF), Motive::Missing);
    t->post();
    const QStringList merged = walkKeys(*t);
    EXPECT_EQ(merged.size(), 9);
    EXPECT_EQ(merged.indexOf(u"Baja/5"), merged.indexOf(u"Compra/1") - 2);
    EXPECT_EQ(merged.lastIndexOf(u"Compra/1"), merged.size() - 1);
    ASSERT_TRUE(t->findKey({QStringLiteral("Baja"), QStringLiteral("5")}));
    EXPECT_EQ(t->asInt(field(Cmp::id)), 7);
    EXPECT_EQ(t->asInt(field(Cmp::FF)), Motive::Missing);
}

// The server's order is left for later and made on another thread while the branch loads: the
// same order as one made at once, and a walk under way takes it as it would that one.
TEST(MemTable, AnOrderLeftForLaterIsTheOrderMadeAtOnce) {
    const QStringList concepts{QStringLiteral("ajuste"), QStringLiteral("Ajuste"),
                               QStringLiteral("Ábaco"), QStringLiteral("Łódź"),
                               QStringLiteral("Compra")};
    std::vector<int> keys(600);
    for (int i = 0; i < int(keys.size()); ++i)
        keys[std::size_t(i)] = i % 450; // some keys twice
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    auto fill = [&](MemTable& t) {
        t.open();
        for (int i = 0; i < int(keys.size()); ++i)
            addDoc(t, i + 1, concepts[keys[std::size_t(i)] % concepts.size()],
                   QString::number(keys[std::size_t(i)] * 7 % 1000));
    };
    auto ids = [](MemTable& t) {
        std::vector<int> walked;
        for (; !t.eof(); t.next())
            walked.push_back(t.asInt(field(Cmp::id)));
        return walked;
    };

    auto now = MakeComparisonTable();
    fill(*now);
    now->setIndexFieldNames(kIndexFields);
    auto later = MakeComparisonTable();
    fill(*later);
    later->setIndexFieldNames(kIndexFields, MemTable::OrderBuild::Later);
    std::thread order([&t = *later] { t.prepareOrder(); });
    order.join();
    now->first();
    later->first();
    EXPECT_EQ(ids(*later), ids(*now));

    // Set under a walk: the walk goes on in the new order either way.
    auto walkedNow = MakeComparisonTable();
    auto walkedLater = MakeComparisonTable();
    for (auto* t : {walkedNow.get(), walkedLater.get()}) {
        fill(*t);
        t->first();
        t->next();
        t->next();
    }
    walkedNow->setIndexFieldNames(kIndexFields);
    walkedLater->setIndexFieldNames(kIndexFields, MemTable::OrderBuild::Later);
    EXPECT_EQ(ids(*walkedLater), ids(*walkedNow));
}

TEST(MemTable, WalksHonourTheFilterAndBookmarksReturn) {
    auto t = MakeComparisonTable();
    t->open();
    for (int i = 0; i < 10; ++i)
        addDoc(*t, i + 1, QStringLiteral("C"), QString::number(i));
    t->setIndexFieldNames(kIndexFields);
    t->setFilterFunction(
        [](const MemTable& m, int row) { return m.intAt(row, field(Cmp::id)) % 2 == 0; });
    EXPECT_EQ(t->recordCount(), 10); // filter still off

    t->setFiltered(true);
    EXPECT_EQ(t->recordCount(), 5);
    QList<int> ids;
    for (t->first(); !t->eof(); t->next())
        ids << t->asInt(field(Cmp::id));
    EXPECT_EQ(ids, (QList<int>{2, 4, 6, 8, 10}));

    t->first();
    t->next();
    const MemTable::Bookmark mark = t->bookmark();
    for (t->first(); !t->eof(); t->next()) {
        t->edit();
        t->setBool(field(Cmp::Sel), false);
        t->post();
    }
    t->gotoBookmark(mark);
    EXPECT_EQ(t->asInt(field(Cmp::id)), 4);

    // Hidden rows were not touched by the walk.
    t->setFiltered(false);
    int ticked = 0;
    for (t->first(); !t->eof(); t->next())
        ticked += t->asBool(field(Cmp::Sel));
    EXPECT_EQ(ticked, 5);

    // A filter that lets nothing through gives an empty walk.
    t->setFilterFunction([](const MemTable&, int) { return false; });
    t->setFiltered(true);
    t->first();
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->recordCount(), 0);
}

// Rows put in place with the view their table filtered elsewhere show that view at once: the
// receiving table's own filter does not run over them again. Rows that were never filtered
// come unfiltered.
TEST(MemTable, TakenRowsBringTheirFilteredView) {
    const auto even = [](const MemTable& m, int row) {
        return m.intAt(row, field(Cmp::id)) % 2 == 0;
    };
    for (const bool filtered : {true, false}) {
        SCOPED_TRACE(filtered ? "filtered where made" : "never filtered");
        auto made = MakeComparisonTable();
        made->open();
        for (int i = 0; i < 10; ++i)
            addDoc(*made, i + 1, QStringLiteral("C"), QString::number(i));
        made->setIndexFieldNames(kIndexFields);
        made->setFilterFunction(even);
        if (filtered)
            made->setFiltered(true);

        auto shown = MakeComparisonTable();
        shown->open();
        addDoc(*shown, 99, QStringLiteral("Z"), QStringLiteral("old"));
        int runs = 0;
        shown->setFilterFunction([&runs, even](const MemTable& m, int row) {
            ++runs;
            return even(m, row);
        });
        shown->setFiltered(true);
        runs = 0;
        QSignalSpy told(shown.get(), &MemTable::layoutReset);
        shown->takeRowsAndViewFrom(*made);
        EXPECT_FALSE(made->isOpen());
        EXPECT_EQ(told.count(), 1);
        EXPECT_EQ(shown->recordCount(), filtered ? 5 : 10);
        QList<int> ids;
        for (shown->first(); !shown->eof(); shown->next())
            ids << shown->asInt(field(Cmp::id));
        const QList<int> evens{2, 4, 6, 8, 10};
        const QList<int> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        EXPECT_EQ(ids, filtered ? evens : all);
        EXPECT_EQ(runs, 0);
        // The table's own filter takes over from the next refresh.
        shown->setFiltered(true);
        shown->refresh();
        EXPECT_EQ(shown->recordCount(), 5);
        EXPECT_GT(runs, 0);
    }
}

TEST(MemTable, AWalkMeetsEveryRowOnceWhileKeysAreEditedUnderIt) {
    // The edits move the row walked on to the end, then one to the front; with the filter on,
    // a row the filter hides stays out of the walk.
    for (const bool filtered : {false, true}) {
        auto t = MakeComparisonTable();
        t->open();
        for (int i = 1; i <= 8; ++i)
            addDoc(*t, i, QStringLiteral("M"), QString::number(i));
        t->setIndexFieldNames(kIndexFields);
        t->setFilterFunction(
            [](const MemTable& m, int row) { return m.intAt(row, field(Cmp::id)) != 6; });
        t->setFiltered(filtered);
        QList<int> ids;
        for (t->first(); !t->eof(); t->next()) {
            const int id = t->asInt(field(Cmp::id));
            ids << id;
            if (id == 2 || id == 5) {
                t->edit();
                t->setString(field(Cmp::Concepto),
                             id == 2 ? QStringLiteral("Z") : QStringLiteral("A"));
                t->post();
                // Readers in between see the new order and leave the walk alone.
                EXPECT_EQ(t->recordCount(), filtered ? 7 : 8);
                EXPECT_EQ(t->rowIdAt(0), id == 5 ? 4 : 0);
            }
        }
        const QList<int> expected =
            filtered ? QList<int>{1, 2, 3, 4, 5, 7, 8} : QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(ids, expected) << filtered;
        // A new walk goes along the new order.
        QList<int> again;
        for (t->first(); !t->eof(); t->next())
            again << t->asInt(field(Cmp::id));
        EXPECT_EQ(again, filtered ? (QList<int>{5, 1, 3, 4, 7, 8, 2})
                                  : (QList<int>{5, 1, 3, 4, 6, 7, 8, 2}));
        // A key search after the edits finds the row in its new place.
        ASSERT_TRUE(t->findKey({QStringLiteral("Z"), QStringLiteral("2")}));
        EXPECT_EQ(t->currentPosition(), filtered ? 6 : 7);
        t->next();
        EXPECT_TRUE(t->eof());
    }
}

TEST(MemTable, AKeyOutsideTheCodePageIsFoundAsItWasWritten) {
    auto t = MakeComparisonTable();
    t->open();
    t->setIndexFieldNames(kIndexFields);
    addDoc(*t, 1, QStringLiteral("Traspaso Łódź"), QStringLiteral("Ł1"));
    addDoc(*t, 2, QStringLiteral("Traspaso Łódź"), QStringLiteral("Ñ1"));
    // Appended since the order was made, then in the order.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(t->findKey({QStringLiteral("Traspaso Łódź"), QStringLiteral("Ł1")})) << pass;
        EXPECT_EQ(t->asInt(field(Cmp::id)), 1);
        ASSERT_TRUE(t->findKey({QStringLiteral("Traspaso Łódź"), QStringLiteral("Ñ1")})) << pass;
        EXPECT_EQ(t->asInt(field(Cmp::id)), 2);
        t->first();
    }
}

TEST(MemTable, ClosedTableRefusesWalksAndCloseDropsRows) {
    auto t = MakeComparisonTable();
    try {
        t->first();
        FAIL() << "a closed table must refuse a walk";
    } catch (const ZelmaError& e) {
        EXPECT_EQ(e.message(), u"No se puede realizar esta operación con la tabla cerrada");
    }
    t->open();
    addDoc(*t, 1, QStringLiteral("A"), QStringLiteral("1"));
    t->close();
    t->open();
    EXPECT_EQ(t->recordCount(), 0);
    EXPECT_THROW(t->setInt(field(Cmp::id), 1), ZelmaError); // not editing
}

TEST(MemTable, SuspendedControlsHoldBackNotificationsUntilResumed) {
    auto t = MakeComparisonTable();
    QSignalSpy layouts(t.get(), &MemTable::layoutReset);
    QSignalSpy rows(t.get(), &MemTable::rowChanged);
    t->open();
    const qsizetype afterOpen = layouts.size();
    t->disableControls();
    t->disableControls();
    for (int i = 0; i < 100; ++i)
        addDoc(*t, i, QStringLiteral("A"), QString::number(i));
    t->enableControls();
    EXPECT_EQ(layouts.size(), afterOpen);
    t->enableControls();
    EXPECT_EQ(layouts.size(), afterOpen + 1);
    t->first();
    t->edit();
    t->setBool(field(Cmp::Sel), false);
    t->post();
    EXPECT_EQ(rows.size(), 1);
}

TEST(MemTable, DisplayTextFollowsFormatsAndHooks) {
    auto t = MakeComparisonTable();
    t->open();
    addDoc(*t, 1, QStringLiteral("A"), QStringLiteral("1"), 1234567.2399);
    const int row = t->currentRowId();
    EXPECT_EQ(t->displayTextAt(row, field(Cmp::Costo)), u"1,234,567.240");
    t->setDisplayFormat(field(Cmp::Costo), QStringLiteral("#,##0.00"));
    EXPECT_EQ(t->displayTextAt(row, field(Cmp::Costo)), u"1,234,567.24");
    t->setDisplayFormat(field(Cmp::Costo), QStringLiteral("#,##0.00000"));
    EXPECT_EQ(t->displayTextAt(row, field(Cmp::Costo)), u"1,234,567.23990");
    t->setGetTextHandler(field(Cmp::FF), [](const MemTable& m, int r, int f) {
        return QStringLiteral("motive %1").arg(m.intAt(r, f));
    });
    EXPECT_EQ(t->displayTextAt(row, field(Cmp::FF)), u"motive 0");
    EXPECT_EQ(t->displayTextAt(row, field(Cmp::CostoSrv)), QString());
}
