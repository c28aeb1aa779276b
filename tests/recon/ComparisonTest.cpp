// The comparison and the index pieces it stands on, checked against the plain way of doing the
// same: one key search per row through findKey, the cursor and edit mode, and a whole index
// build. Random tables with few distinct texts make every awkward case common: keys twice on
// either side, keys that differ only in letter case or beyond the field width, texts equal
// under the collation but not to the letter, null keys.
#include "recon/ComparisonTables.h"
#include "recon/DocumentComparison.h"
#include "recon/SearchTables.h"
#include "seams/Progress.h"
#include "table/CrossTableSearch.h"

#include <gtest/gtest.h>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Copies one value between the tables through the typed accessors, a null staying null.
void copyValue(const MemTable& from, int fromField, MemTable& to, int toField) {
    if (from.isNull(fromField)) {
        to.setNull(toField);
        return;
    }
    switch (from.fields().at(fromField).type) {
    case FieldType::Integer:
        to.setInt(toField, from.asInt(fromField));
        break;
    case FieldType::Text:
        to.setString(toField, from.asText(fromField));
        break;
    case FieldType::Date:
        to.setQDate(toField, from.asDate(fromField));
        break;
    case FieldType::Currency:
        to.setCurrency(toField, from.asCurrency(fromField));
        break;
    case FieldType::Boolean:
        to.setBool(toField, from.asBool(fromField));
        break;
    }
}

int plainMotive(const MemTable& local, const MemTable& srv, qint64 factor) {
    if (local.asText(field(Cmp::Estatus)) != srv.asText(field(Srv::Estatus)))
        return Motive::Status;
    if (local.asInt(field(Cmp::Partidas)) != srv.asInt(field(Srv::Partidas)))
        return Motive::Lines;
    if (AmountsDiffer(local.asCurrency(field(Cmp::Costo)), srv.asCurrency(field(Srv::Costo)),
                      factor))
        return Motive::Amount;
    return Motive::None;
}

void plainServerValues(const MemTable& srv, MemTable& local) {
    copyValue(srv, field(Srv::id), local, field(Cmp::IDSrv));
    copyValue(srv, field(Srv::Estatus), local, field(Cmp::EstatusSrv));
    copyValue(srv, field(Srv::Partidas), local, field(Cmp::PartidasSrv));
    copyValue(srv, field(Srv::Costo), local, field(Cmp::CostoSrv));
    copyValue(srv, field(Srv::almacen), local, field(Cmp::AlmacenSrv));
}

// The comparison written the plain way: walks with the cursor, one findKey per row.
SearchCounts PlainCompare(SearchTables& ws, int decimals) {
    SearchCounts counts;
    const qint64 factor = ScaleFactor(decimals);
    MemTable& local = *ws.comparison;
    MemTable& srv = *ws.server;
    if (ws.serverReceived) {
        for (srv.first(); !srv.eof(); srv.next()) {
            if (local.findKey(srv.asText(field(Srv::Concepto)), srv.asText(field(Srv::Folio)))) {
                const int m = plainMotive(local, srv, factor);
                local.edit();
                plainServerValues(srv, local);
                local.setInt(field(Cmp::FF), m);
                local.post();
                counts.serverDifferent += m > Motive::None;
            } else {
                local.append();
                copyValue(srv, field(Srv::Nat), local, field(Cmp::Nat));
                copyValue(srv, field(Srv::Concepto), local, field(Cmp::Concepto));
                copyValue(srv, field(Srv::Folio), local, field(Cmp::Folio));
                copyValue(srv, field(Srv::Fecha), local, field(Cmp::FechaSrv));
                plainServerValues(srv, local);
                local.setInt(field(Cmp::FF), Motive::Missing);
                local.setBool(field(Cmp::SelSrv), true);
                local.post();
                ++counts.serverDifferent;
            }
        }
    }
    for (local.first(); !local.eof(); local.next()) {
        if (ws.serverReceived &&
            srv.findKey(local.asText(field(Cmp::Concepto)), local.asText(field(Cmp::Folio)))) {
            if (local.asInt(field(Cmp::FF)) != Motive::None)
                continue;
            const int m = plainMotive(local, srv, factor);
            if (m > Motive::None) {
                local.edit();
                plainServerValues(srv, local);
                copyValue(srv, field(Srv::Fecha), local, field(Cmp::FechaSrv));
                local.setInt(field(Cmp::FF), m);
                local.post();
                ++counts.branchDifferent;
            }
        } else {
            local.edit();
            local.setBool(field(Cmp::Sel), true);
            local.setInt(field(Cmp::FF), Motive::Missing);
            local.post();
            ++counts.branchDifferent;
        }
    }
    return counts;
}

// Few distinct texts, so that keys meet often. "Ajuste" and "ajuste" differ in case; the
// control character is ignored by the collation, so "Entrada\x01" sorts as "Entrada" but is
// not the same text; the long names differ only after the field's fifty characters.
const QStringList kConcepts = {
    QStringLiteral("Ajuste"),
    QStringLiteral("ajuste"),
    QStringLiteral("Entrada"),
    QStringLiteral("Entrada\x01"),
    QStringLiteral("Salida por traspaso a sucursal"),
    QString(50, u'c') + QStringLiteral("uno"),
    QString(50, u'c') + QStringLiteral("dos"),
    QStringLiteral("Devolución"),
};

struct Shape {
    const char* name;
    unsigned seed;
    int branchRows;
    int serverRows;
    int folios; // distinct folio numbers: fewer means more keys held twice
    bool serverReceived;
    int decimals;
    bool equivalents = true; // texts equal under the collation but not to the letter
};

QString randomFolio(std::mt19937& random, int folios, bool equivalents = true) {
    const int n = int(random() % folios);
    switch (random() % 6) {
    case 0:
        return QStringLiteral("a%1").arg(n); // case differs from "A"
    case 1:
        if (equivalents)
            return QStringLiteral("A%1\x01").arg(n); // equal under the collation to "A" + n
        return QStringLiteral("B%1").arg(n);
    case 2:
        return QStringLiteral("F%1").arg(n, 10, 10, QLatin1Char('0')); // cut to nine
    default:
        return QStringLiteral("A%1").arg(n);
    }
}

// A key field is null one time in twelve, and empty (which a search for a null finds) as often.
FieldValue maybeNull(std::mt19937& random, const QString& text) {
    switch (random() % 12) {
    case 0:
        return FieldValue{};
    case 1:
        return QString(u""_s);
    default:
        return text;
    }
}

void fill(SearchTables& ws, const Shape& shape) {
    std::mt19937 random(shape.seed);
    auto anyConcept = [&] {
        const QString& name = kConcepts[int(random() % kConcepts.size())];
        return shape.equivalents || !name.contains(u'\x01') ? name : kConcepts.first();
    };
    const QStringList states = {QStringLiteral("N"), QStringLiteral("C"), QString()};
    MemTable& local = *ws.comparison;
    local.open();
    for (int i = 0; i < shape.branchRows; ++i) {
        local.appendRecord({i + 1, QStringLiteral("E"), maybeNull(random, anyConcept()),
                            maybeNull(random, randomFolio(random, shape.folios, shape.equivalents)),
                            QDate(2024, 1, 1).addDays(int(random() % 300)),
                            states[int(random() % 3)],
                            QStringLiteral("Almacén %1").arg(random() % 3), int(random() % 3),
                            Currency{qint64(random() % 4) * 250}, true});
    }
    local.setIndexFieldNames(kIndexFields);
    MemTable& srv = *ws.server;
    srv.open();
    for (int i = 0; i < shape.serverRows; ++i) {
        srv.appendRecord({1000 + i, QStringLiteral("E"), maybeNull(random, anyConcept()),
                          maybeNull(random, randomFolio(random, shape.folios, shape.equivalents)),
                          QDate(2024, 1, 1).addDays(int(random() % 300)), states[int(random() % 3)],
                          QStringLiteral("Almacén %1").arg(random() % 3), int(random() % 3),
                          Currency{qint64(random() % 4) * 250}, true});
    }
    srv.setIndexFieldNames(kIndexFields);
    ws.serverReceived = shape.serverReceived;
}

// Every value of every row, and the order, as text.
QStringList snapshot(MemTable& t) {
    QStringList rows;
    for (int row = 0; row < t.rowCountAll(); ++row) {
        QStringList values;
        for (int f = 0; f < t.fieldCount(); ++f)
            values << (t.isNullAt(row, f) ? QStringLiteral("<null>") : t.textAt(row, f));
        rows << values.join(u'|');
    }
    QStringList order;
    for (int position = 0; position < t.recordCount(); ++position)
        order << QString::number(t.rowIdAt(position));
    rows << order.join(u',');
    return rows;
}

class Comparison : public ::testing::TestWithParam<Shape> {};

TEST_P(Comparison, GivesWhatTheKeyByKeyWalkGives) {
    const Shape& shape = GetParam();
    SearchTables fast;
    SearchTables plain;
    ProgressMeter meter;
    fill(fast, shape);
    fill(plain, shape);

    SearchCounts counts;
    CompareDocuments(fast, shape.decimals, meter, counts);
    const SearchCounts plainCounts = PlainCompare(plain, shape.decimals);

    EXPECT_EQ(counts.branchDifferent, plainCounts.branchDifferent);
    EXPECT_EQ(counts.serverDifferent, plainCounts.serverDifferent);
    const QStringList got = snapshot(*fast.comparison);
    const QStringList want = snapshot(*plain.comparison);
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i].toStdString(), want[i].toStdString()) << "row " << i;
    // Something of each kind happened, or the case proves little.
    if (shape.serverReceived && shape.serverRows > 0 && shape.branchRows > 0) {
        EXPECT_GT(counts.serverDifferent, 0);
        EXPECT_LT(counts.serverDifferent, shape.serverRows);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Comparison,
    ::testing::Values(Shape{"KeysOftenTwice", 1, 400, 400, 60, true, 2},
                      Shape{"MostKeysOnce", 2, 600, 500, 5000, true, 1},
                      Shape{"ServerLarger", 3, 50, 700, 200, true, 4},
                      Shape{"EmptyBranch", 4, 0, 300, 100, true, 2},
                      Shape{"EmptyServer", 5, 300, 0, 100, true, 2},
                      Shape{"NoServer", 6, 300, 300, 100, false, 2},
                      Shape{"KeysOftenTwiceAllDistinct", 7, 400, 400, 60, true, 2, false},
                      Shape{"MostKeysOnceAllDistinct", 8, 600, 500, 800, true, 3, false},
                      Shape{"ServerLargerAllDistinct", 9, 50, 700, 200, true, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A second search refills the same tables: nothing the first one learnt of their texts may
// carry over into the second.
TEST(Comparison, ASecondSearchOnRefilledTablesGivesWhatTheWalkGives) {
    SearchTables fast;
    SearchTables plain;
    ProgressMeter meter;
    const Shape first{"", 31, 300, 300, 80, true, 2, false};
    const Shape second{"", 32, 250, 350, 60, true, 2, false};
    fill(fast, first);
    SearchCounts counts;
    CompareDocuments(fast, 2, meter, counts);
    fast.comparison->close();
    fast.server->close();
    fill(fast, second);
    fill(plain, second);
    CompareDocuments(fast, 2, meter, counts);
    const SearchCounts plainCounts = PlainCompare(plain, 2);
    EXPECT_EQ(counts.branchDifferent, plainCounts.branchDifferent);
    EXPECT_EQ(counts.serverDifferent, plainCounts.serverDifferent);
    EXPECT_EQ(snapshot(*fast.comparison), snapshot(*plain.comparison));
}

// Rows appended after the order was made join it as a whole build would place them.
TEST(MemTableIndex, AppendedRowsJoinTheOrderAsAWholeBuildPlacesThem) {
    std::mt19937 random(11);
    auto grown = MakeComparisonTable();
    auto whole = MakeComparisonTable();
    grown->open();
    whole->open();
    auto add = [&](MemTable& t, int id, const FieldValue& name, const FieldValue& folio) {
        t.appendRecord({id, QStringLiteral("E"), name, folio});
    };
    std::vector<std::pair<FieldValue, FieldValue>> keys;
    for (int i = 0; i < 900; ++i)
        keys.emplace_back(maybeNull(random, kConcepts[int(random() % kConcepts.size())]),
                          maybeNull(random, randomFolio(random, 150)));
    grown->setIndexFieldNames(kIndexFields);
    // Three rounds of appends, each merged into the order by a walk; the texts of later
    // rounds fall before, between and after those already ranked, or equal them.
    for (int i = 0; i < int(keys.size()); ++i) {
        add(*grown, i, keys[i].first, keys[i].second);
        add(*whole, i, keys[i].first, keys[i].second);
        if (i == 299 || i == 599)
            grown->first();
    }
    whole->setIndexFieldNames(kIndexFields);
    EXPECT_EQ(snapshot(*grown), snapshot(*whole));
    // And key searches see the merged order.
    for (int i = 0; i < int(keys.size()); i += 7) {
        const QString name = whole->textAt(i, field(Cmp::Concepto));
        const QString folio = whole->textAt(i, field(Cmp::Folio));
        ASSERT_EQ(grown->findKey(name, folio), whole->findKey(name, folio));
        EXPECT_EQ(grown->currentRowId(), whole->currentRowId());
    }
}

// A search by another table's row finds what findKey finds with that row's texts, in and out
// of key order, before and after rows are appended.
TEST(MemTableIndex, KeySearchFindsWhatFindKeyFinds) {
    SearchTables ws;
    fill(ws, Shape{"", 21, 300, 300, 40, true, 2});
    MemTable& local = *ws.comparison;
    MemTable& srv = *ws.server;
    CrossTableSearch search(local, srv);
    std::vector<int> rows(size_t(srv.rowCountAll()));
    for (int i = 0; i < srv.rowCountAll(); ++i)
        rows[size_t(i)] = i;
    std::shuffle(rows.begin(), rows.end(), std::mt19937(5));
    int found = 0;
    for (int round = 0; round < 2; ++round) {
        for (int s : rows) {
            const QString name = srv.textAt(s, field(Srv::Concepto));
            const QString folio = srv.textAt(s, field(Srv::Folio));
            const int want = local.findKey(name, folio) ? local.currentRowId() : -1;
            ASSERT_EQ(search.firstRowFor(s), want)
                << name.toStdString() << '/' << folio.toStdString();
            found += want >= 0;
            if (want < 0 && round == 0 && s % 2 == 0)
                local.appendRecord({5000 + s, QStringLiteral("E"), name, folio});
        }
        local.first(); // merges the appended rows
    }
    EXPECT_GT(found, 0);
}

} // namespace
