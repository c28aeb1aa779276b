// What the grid tells beside the values after a real search and replication run: repeated
// keys on the Folio cell, what was sent and what was not beside the motive, and the user's
// history of sent documents marking rows of a later search.
#include "BranchWorld.h"

#include "app/ComparisonModel.h"
#include "db/Database.h"
#include "recon/SentHistory.h"
#include "support/ReplicationRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

// The shown row of a concept and folio, -1 when none shows.
int ShownRow(const QAbstractItemModel& model, const QString& concepto, const QString& folio) {
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.index(r, int(Column::Concepto)).data().toString() == concepto &&
            model.index(r, int(Column::Folio)).data().toString() == folio)
            return r;
    return -1;
}

QString Cell(const QAbstractItemModel& model, int row, Column column, int role) {
    return model.index(row, int(column)).data(role).toString();
}

void SearchMay(BranchWorld& w) {
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    ASSERT_FALSE(w.ui.boxes.isEmpty());
    w.ui.boxes.clear();
}

} // namespace

TEST(GridNotes, RepeatedKeysAreMarkedOnTheirFolioOncePerSearch) {
    BranchWorld w;
    w.branch->addDocument(Doc(u"Dup"_s, u"1"_s, {100}));
    w.branch->addDocument(Doc(u"Dup"_s, u"1"_s, {200}));
    w.server->addDocument(Doc(u"Dup"_s, u"1"_s, {100}));
    w.server->addDocument(Doc(u"Srv"_s, u"2"_s, {100}));
    w.server->addDocument(Doc(u"Srv"_s, u"2"_s, {100}));
    w.server->addDocument(Doc(u"Srv"_s, u"3"_s, {100}));
    w.start(1);
    SearchMay(w);
    w.window->chCostos->click(); // the branch's second Dup/1 differs in its amount
    const QAbstractItemModel& model = *w.window->cxGrid1->model();

    const int dup = ShownRow(model, u"Dup"_s, u"1"_s);
    const int srv = ShownRow(model, u"Srv"_s, u"2"_s);
    const int single = ShownRow(model, u"Srv"_s, u"3"_s);
    ASSERT_GE(dup, 0);
    ASSERT_GE(srv, 0);
    ASSERT_GE(single, 0);
    EXPECT_EQ(Cell(model, dup, Column::Folio, Qt::ToolTipRole),
              u"Folio repetido en la sucursal (2 documentos)");
    EXPECT_EQ(Cell(model, srv, Column::Folio, Qt::ToolTipRole),
              u"Folio repetido en el servidor (2 documentos)");
    EXPECT_TRUE(model.index(srv, int(Column::Folio)).data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(Cell(model, single, Column::Folio, Qt::ToolTipRole).isEmpty());
    EXPECT_FALSE(model.index(single, int(Column::Folio)).data(Qt::BackgroundRole).isValid());
    // The motives stay as the comparison gave them.
    EXPECT_EQ(Cell(model, srv, Column::FF, Qt::DisplayRole), u"Estatus");
    // Both rows of the branch's repeated key carry the note, the hidden first one too.
    EXPECT_EQ(w.ws().notes().duplicates.size(), 3);

    // The next search starts afresh.
    SearchMay(w);
    EXPECT_EQ(w.ws().notes().duplicates.size(), 3);
}

TEST(GridNotes, SentAndUnsentRowsAreToldApartAndTheHistoryMarksLaterSearches) {
    BranchWorld w;
    QList<int> serverIds;
    for (int i = 1; i <= 3; ++i)
        serverIds << w.server->addDocument(Doc(u"A"_s, QString::number(i), {100}));
    w.branch->addDocument(Doc(u"A"_s, u"0"_s, {100}));
    w.branch->addDocument(Doc(u"B"_s, u"1"_s, {100}));
    w.start();
    QDateTime clock(QDate(2026, 12, 15), QTime(10, 5));
    w.ws().setClock([&clock] { return clock; });
    SearchMay(w);

    // The server loses its second document: the walk stops there.
    RemoveDocument(w.serverPath(), serverIds[1]);
    w.ui.answers.push_back(ButtonId::Yes);
    w.window->bRepLocal->click();
    ASSERT_EQ(w.ui.boxes.size(), 2) << w.ui.boxes.last().text.toStdString();

    const QAbstractItemModel& model = *w.window->cxGrid1->model();
    struct Expected {
        const char16_t* concepto;
        const char16_t* folio;
        const char16_t* tip;
    };
    const Expected expected[] = {
        {u"A", u"0", u"enviado el 15/12 10:05 de la sucursal al servidor"},
        {u"A", u"1", u"enviado el 15/12 10:05 del servidor a la sucursal"},
        {u"A", u"2",
         u"marcado para enviar del servidor a la sucursal; no se envió: el envío terminó antes "
         u"de llegar a él"},
        {u"A", u"3",
         u"marcado para enviar del servidor a la sucursal; no se envió: el envío terminó antes "
         u"de llegar a él"},
        {u"B", u"1",
         u"marcado para enviar de la sucursal al servidor; no se envió: el envío terminó antes "
         u"de llegar a él"},
    };
    for (const Expected& e : expected) {
        const int row =
            ShownRow(model, QString::fromUtf16(e.concepto), QString::fromUtf16(e.folio));
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(model, row, Column::FF, Qt::ToolTipRole), QString::fromUtf16(e.tip));
        EXPECT_TRUE(model.index(row, int(Column::FF)).data(Qt::DecorationRole).isValid());
    }
    // A sent row and an unsent one show different marks.
    const auto icon = [&](const char16_t* folio) {
        return model.index(ShownRow(model, u"A"_s, QString::fromUtf16(folio)), int(Column::FF))
            .data(Qt::DecorationRole)
            .value<QIcon>()
            .pixmap(12, 12)
            .toImage();
    };
    EXPECT_NE(icon(u"0"), icon(u"2"));

    // The history holds the two documents that went.
    SentHistory history(w.ws().sentHistoryPath());
    EXPECT_TRUE(history.load(clock).isEmpty());
    ASSERT_EQ(history.entries().size(), 2u);

    // Next day's search: the difference of A/1 still shows, now marked as sent the day before.
    // A/0 was queued only, so it too still shows.
    clock = clock.addDays(1);
    SearchMay(w);
    for (const char16_t* folio : {u"0", u"1"}) {
        const int row = ShownRow(model, u"A"_s, QString::fromUtf16(folio));
        ASSERT_GE(row, 0);
        EXPECT_TRUE(
            Cell(model, row, Column::FF, Qt::ToolTipRole).startsWith(u"enviado el 15/12 10:05"))
            << Cell(model, row, Column::FF, Qt::ToolTipRole).toStdString();
    }
    EXPECT_TRUE(
        Cell(model, ShownRow(model, u"B"_s, u"1"_s), Column::FF, Qt::ToolTipRole).isEmpty());

    // Thirty-one days on, the entries have expired.
    clock = clock.addDays(SentHistory::kKeepDays);
    SearchMay(w);
    EXPECT_TRUE(
        Cell(model, ShownRow(model, u"A"_s, u"1"_s), Column::FF, Qt::ToolTipRole).isEmpty());
}

TEST(GridNotes, AnUnreadableHistoryIsToldAndKeptAside) {
    BranchWorld w;
    w.branch->addDocument(Doc(u"A"_s, u"0"_s, {100}));
    w.start();
    const QString path = w.ws().sentHistoryPath();
    ASSERT_FALSE(path.isEmpty());
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no es un historial\n");
    }
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    ASSERT_EQ(w.ui.boxes.size(), 2);
    EXPECT_EQ(w.ui.boxes[0].caption, kSentHistoryCaption);
    EXPECT_TRUE(w.ui.boxes[0].text.contains(u"no se pudo leer completo"))
        << w.ui.boxes[0].text.toStdString();
    EXPECT_EQ(w.ui.boxes[1].caption, u"Aviso del sistema"); // the search's own summary follows
    // The unreadable file was copied aside, unchanged.
    const QStringList copies = QFileInfo(path).dir().entryList({u"enviados.txt.ilegible-*"_s});
    ASSERT_EQ(copies.size(), 1);
    QFile copy(QFileInfo(path).dir().filePath(copies[0]));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("no es un historial\n"));
    // and the next search is quiet.
    w.ui.boxes.clear();
    w.search(QDate(2024, 5, 1), QDate(2024, 5, 31));
    EXPECT_EQ(w.ui.boxes.size(), 1);
}
