/*
 * Checks the CompanyFixture that the database tests build on: that a seed decides the generated
 * documents, that the list it returns agrees with the stored rows, and that single documents and
 * settings are written as asked. Each test makes its own files in a temporary folder and, where it
 * checks storage, reads them back in SQL through a separate transaction on the fixture's
 * connection.
 */
#include "DbTestSupport.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Puts every listed field into one line, so that whole lists can be compared and a difference can
// be read in the test output. The texts are filled in by a single arg() call, so a percent sign
// inside a name is not taken for a placeholder.
QString describe(const FixtureDocument& d) {
    QStringList cents;
    for (const qint64 c : d.lineCents)
        cents << QString::number(c);
    return u"%1|%2|%3|%4|%5|%6|%7|%8"_s.arg(d.id).arg(d.conceptName, d.folio,
                                                      d.date.toString(Qt::ISODate), d.cancelled,
                                                      d.warehouse, cents.join(u','), d.nature);
}

// Creates a database at the path, so each call needs a path of its own. Everything but the seed is
// fixed, which leaves the seed as the only input that differs between calls.
QStringList generated(const QString& path, quint32 seed) {
    CompanyFixture fixture(path);
    GeneratorOptions options;
    options.seed = seed;
    options.documents = 60;
    options.from = QDate(2024, 1, 1);
    options.to = QDate(2024, 1, 31);
    QStringList lines;
    for (const auto& d : fixture.generate(options))
        lines << describe(d);
    return lines;
}

TEST(CompanyFixture, TheSameSeedGivesTheSameDocuments) {
    QTemporaryDir dir;
    const QStringList first = generated(dir.filePath(u"a.fdb"_s), 5);
    EXPECT_EQ(generated(dir.filePath(u"b.fdb"_s), 5), first);
    EXPECT_NE(generated(dir.filePath(u"c.fdb"_s), 6), first);
}

TEST(CompanyFixture, GeneratedDocumentsAreVariedAndStoredAsListed) {
    QTemporaryDir dir;
    CompanyFixture fixture(dir.filePath(u"g.fdb"_s));
    GeneratorOptions options;
    options.seed = 11;
    options.documents = 400;
    options.from = QDate(2024, 2, 1);
    // 2024 is a leap year, so the 29th exists. Both ends of the range are allowed dates.
    options.to = QDate(2024, 2, 29);
    const auto documents = fixture.generate(options);
    ASSERT_EQ(documents.size(), 400);

    QSet<QString> concepts, warehouses, keys;
    int cancelled = 0, severalLines = 0, longNames = 0, lines = 0;
    qint64 cents = 0;
    for (const auto& d : documents) {
        concepts << d.conceptName;
        warehouses << d.warehouse;
        // The separator keeps different pairs of concept and folio from running together into the
        // same key.
        keys << d.conceptName + u'|' + d.folio;
        // The comparison adds 1 or 0, as do the two below.
        cancelled += d.cancelled == u"S"_s;
        severalLines += d.lineCents.size() > 1;
        longNames += d.conceptName.size() > 50 || d.warehouse.size() > 50;
        EXPECT_GE(d.date, options.from);
        EXPECT_LE(d.date, options.to);
        EXPECT_LE(d.folio.size(), 9);
        lines += static_cast<int>(d.lineCents.size());
        for (const qint64 c : d.lineCents)
            cents += c;
    }
    // The seed is fixed, so these lower limits do not pass on one run and fail on the next.
    EXPECT_GE(concepts.size(), 4);
    EXPECT_GE(warehouses.size(), 3);
    EXPECT_EQ(keys.size(), 400); // concept and folio identify a document
    EXPECT_GT(cancelled, 0);
    EXPECT_GT(severalLines, 0);
    EXPECT_GT(longNames, 0);

    Transaction look(fixture.database());
    Query query(look);
    query.setAutoStartTransaction(true);
    query.setSql({u"select (select count(*) from doctos_in), count(*), sum(costo_total)"_s,
                  u"from doctos_in_det"_s});
    query.execute();
    EXPECT_EQ(query.asInt(0), 400);
    EXPECT_EQ(query.asInt(1), lines);
    // A currency value counts ten-thousandths, so cents are multiplied by 100: 12.34 is 1234 cents
    // and reads as 123400.
    EXPECT_EQ(query.asCurrency(2), cents * 100);
}

TEST(CompanyFixture, SpecificDocumentsAndSettingsAreWrittenAsGiven) {
    QTemporaryDir dir;
    CompanyFixture fixture(dir.filePath(u"s.fdb"_s));
    // An id other than 0 is kept as given, and a document may have no lines at all.
    const int id = fixture.addDocument(
        {500, u"Devolución"_s, u"D1"_s, QDate(2024, 6, 1), u"S"_s, u"Bodega"_s, {}, u"S"_s});
    EXPECT_EQ(id, 500);
    // Id 0 takes the next number after the highest so far, here 500 + 1.
    EXPECT_EQ(
        fixture.addDocument(
            {0, u"Devolución"_s, u"D2"_s, QDate(2024, 6, 2), u"N"_s, u"Bodega"_s, {1, 2}, u"S"_s}),
        501);
    const int first = fixture.writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"puerto"_s}, u"1"_s);
    // Writing to the same path again replaces the value and returns the same id instead of adding
    // a second entry.
    EXPECT_EQ(fixture.writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"puerto"_s}, u"4445"_s),
              first);
    // The query below runs in another transaction, so the writes have to be committed first.
    fixture.commit();

    Transaction look(fixture.database());
    Query query(look);
    query.setAutoStartTransaction(true);
    query.setSql(
        {u"select n.folio, n.cancelado, n.naturaleza_concepto, c.nombre, a.nombre,"_s,
         u"  (select count(*) from doctos_in_det d where d.docto_in_id = n.docto_in_id),"_s,
         u"  (select valor from exp_registro where registro_id = :setting),"_s,
         u"  (select count(*) from conceptos_in)"_s,
         u"from doctos_in n join conceptos_in c on c.concepto_in_id = n.concepto_in_id"_s,
         u"  join almacenes a on a.almacen_id = n.almacen_id where n.docto_in_id = 500"_s});
    query.setParamInt(u"setting"_s, first);
    query.execute();
    // Fatal, because without a row there are no columns to read below.
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(query.asText(0), u"D1"_s);
    EXPECT_EQ(query.asText(1), u"S"_s);
    EXPECT_EQ(query.asText(2), u"S"_s);
    EXPECT_EQ(query.asText(3), u"Devolución"_s);
    EXPECT_EQ(query.asText(4), u"Bodega"_s);
    EXPECT_EQ(query.asInt(5), 0);
    EXPECT_EQ(query.asText(6), u"4445"_s);
    EXPECT_EQ(query.asInt(7), 1); // the concept was created once
}

} // namespace
