#include "e2e/BranchWorld.h"

#include "app/ComparisonModel.h"

#include <QLocale>
#include <QTableView>
#include <map>

namespace {

// What the grid shows of a row, column by column; a ticked box reads "x".
QStringList shownRow(const QAbstractItemModel& model, int row) {
    QStringList texts;
    for (int c = 0; c < model.columnCount(); ++c) {
        const QModelIndex cell = model.index(row, c);
        if (cell.data(Qt::CheckStateRole).isValid())
            texts << (cell.data(Qt::CheckStateRole).toInt() == Qt::Checked ? u"x"_qs : QString());
        else
            texts << cell.data().toString();
    }
    return texts;
}

// Every row the grid shows, by its Folio column.
std::map<QString, QStringList> shownRows(const QAbstractItemModel& model) {
    std::map<QString, QStringList> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows[model.index(r, int(Column::Folio)).data().toString()] = shownRow(model, r);
    return rows;
}

// The rows one to a line, for readable failures.
std::string described(const std::map<QString, QStringList>& rows) {
    QString text;
    for (const auto& [folio, texts] : rows)
        text += texts.join(u" | ") + u'\n';
    return text.toStdString();
}

QString day(int d) {
    return QLocale().toString(QDate(2024, 5, d), QLocale::ShortFormat);
}

FixtureDocument In(FixtureDocument doc, const QString& warehouse, const QString& nature) {
    doc.warehouse = warehouse;
    doc.nature = nature;
    return doc;
}

// Four differing documents, every value of a row unlike the others of it, and an equal one
// that the view leaves out between them.
void addDocuments(BranchWorld& w) {
    // Held on both sides, the status differs.
    w.branch->addDocument(In(Doc(u"Compra"_qs, u"101"_qs, {12345, 100}, u"N"_qs, QDate(2024, 5, 3)),
                             u"Almacén norte"_qs, u"E"_qs));
    w.server->addDocument(In(Doc(u"Compra"_qs, u"101"_qs, {50000}, u"S"_qs, QDate(2024, 5, 4)),
                             u"Almacén sur"_qs, u"E"_qs));
    w.addBoth(Doc(u"Compra"_qs, u"102"_qs));
    // Held on both sides, the number of lines differs.
    w.branch->addDocument(
        In(Doc(u"Traspaso"_qs, u"202"_qs, {123456789, 1}, u"N"_qs, QDate(2024, 5, 7)),
           u"Bodega 1"_qs, u"S"_qs));
    w.server->addDocument(
        In(Doc(u"Traspaso"_qs, u"202"_qs, {123456700}, u"N"_qs, QDate(2024, 5, 8)), u"Bodega 2"_qs,
           u"S"_qs));
    // On the server only.
    w.server->addDocument(
        In(Doc(u"Salida"_qs, u"7"_qs, {1000, 2000, 3000}, u"C"_qs, QDate(2024, 5, 12)),
           u"Mostrador"_qs, u"S"_qs));
    // On the branch only.
    w.branch->addDocument(In(Doc(u"Ajuste"_qs, u"55"_qs, {99999}, u"S"_qs, QDate(2024, 5, 20)),
                             u"Central"_qs, u"E"_qs));
}

// The rows the grid must show for those documents, column by column: Nat, Concepto, Folio,
// Motivo, then the branch's Sel, Fecha, Cancelado, Almacén, Ptds, Importe and the server's.
// A document held on both sides shows no server date.
std::map<QString, QStringList> expectedRows() {
    return {
        {u"101"_qs,
         {u"E"_qs, u"Compra"_qs, u"101"_qs, u"Estatus"_qs, u"x"_qs, day(3), u"N"_qs,
          u"Almacén norte"_qs, u"2"_qs, u"124.45"_qs, QString(), QString(), u"S"_qs,
          u"Almacén sur"_qs, u"1"_qs, u"500.00"_qs}},
        {u"202"_qs,
         {u"S"_qs, u"Traspaso"_qs, u"202"_qs, u"Partidas"_qs, u"x"_qs, day(7), u"N"_qs,
          u"Bodega 1"_qs, u"2"_qs, u"1,234,567.90"_qs, QString(), QString(), u"N"_qs,
          u"Bodega 2"_qs, u"1"_qs, u"1,234,567.00"_qs}},
        {u"7"_qs,
         {u"S"_qs, u"Salida"_qs, u"7"_qs, u"No existe"_qs, QString(), QString(), QString(),
          QString(), QString(), QString(), u"x"_qs, day(12), u"C"_qs, u"Mostrador"_qs, u"3"_qs,
          u"60.00"_qs}},
        {u"55"_qs,
         {u"E"_qs, u"Ajuste"_qs, u"55"_qs, u"No existe"_qs, u"x"_qs, day(20), u"S"_qs,
          u"Central"_qs, u"1"_qs, u"999.99"_qs, QString(), QString(), QString(), QString(),
          QString(), QString()}},
    };
}

} // namespace

TEST(GridWithRealData, EveryColumnShowsItsDatabaseValue) {
    BranchWorld w;
    addDocuments(w);
    w.start();
    w.search();
    ASSERT_EQ(w.ui.boxes.size(), 1) << w.ui.boxes.value(0).text.toStdString();
    ASSERT_EQ(w.ui.boxes[0].caption, u"Aviso del sistema");

    const std::map<QString, QStringList> shown = shownRows(*w.window->cxGrid1->model());
    const std::map<QString, QStringList> expected = expectedRows();
    ASSERT_EQ(shown.size(), expected.size());
    for (const auto& [folio, texts] : expected) {
        ASSERT_EQ(shown.count(folio), 1u) << folio.toStdString();
        const QStringList& row = shown.at(folio);
        for (int c = 0; c < int(Column::Count); ++c)
            EXPECT_EQ(row.value(c).toStdString(), texts[c].toStdString())
                << "folio " << folio.toStdString() << ", column "
                << QString::fromUtf16(gridColumn(Column(c)).name).toStdString();
    }
}

TEST(GridWithRealData, ReplicationBoxesShowTheRowsAsTheyWere) {
    BranchWorld w;
    addDocuments(w);
    w.start();
    w.search();
    QAbstractItemModel& model = *w.window->cxGrid1->model();
    const std::map<QString, QStringList> before = shownRows(model);
    ASSERT_EQ(before.size(), 4u);

    // Every box of the run is read as it comes up: the confirmation over the grid as it stood,
    // the summary over the grid as the run left it.
    QList<std::map<QString, QStringList>> atBoxes;
    w.ui.boxes.clear();
    w.ui.onBox = [&](const ScriptedUserInterface::Box&) { atBoxes << shownRows(model); };
    w.replicate();
    w.ui.onBox = nullptr;
    ASSERT_EQ(w.ui.boxes.size(), 2);
    EXPECT_EQ(w.ui.boxes[1].text, u"Se enviarán: \r3 documentos de la sucursal al servidor\r"
                                  u"un documento del servidor a la sucursal");
    ASSERT_EQ(atBoxes.size(), 2);
    EXPECT_EQ(described(atBoxes[0]), described(before));
    const std::map<QString, QStringList> after = shownRows(model);
    EXPECT_EQ(described(atBoxes[1]), described(after));

    // The grid shows what the run left: every tick sent is cleared.
    ASSERT_EQ(after.size(), 4u);
    for (const auto& [folio, texts] : after) {
        EXPECT_EQ(texts[int(Column::Sel)], QString()) << folio.toStdString();
        EXPECT_EQ(texts[int(Column::SelSrv)], QString()) << folio.toStdString();
        EXPECT_EQ(texts[int(Column::Concepto)], before.at(folio)[int(Column::Concepto)]);
    }
}
