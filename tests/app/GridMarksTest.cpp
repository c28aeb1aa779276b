// The grid as the user reads it: differing values in their band's colours, the empty side of
// a missing document shaded, following the decimals; finding a document; the layout kept.
#include "app/BandedHeaderView.h"
#include "app/ComparisonModel.h"
#include "app/GridPalette.h"
#include "app/MainInv.h"
#include "app/WindowLayout.h"
#include "support/ScriptedUserInterface.h"
#include "support/SmallDisk.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Window {
    Window() : window(&ui, [] { return QDate(2024, 5, 17); }) { window.show(); }
    ScriptedUserInterface ui;
    TfMainInv window;
};

struct RowValues {
    const char16_t* concepto;
    int motive;
    bool branch;
    bool server;
    qint64 costo;
    qint64 costoSrv;
};

// Rows in index order: a status difference, a line-count one, an amount at the third
// decimal, and a document on each side only.
void Fill(MemTable& t) {
    const RowValues rows[] = {
        {u"A estatus", Motive::Status, true, true, 100000, 100000},
        {u"B partidas", Motive::Lines, true, true, 100000, 100000},
        {u"C importe", Motive::Amount, true, true, 102390, 102310},
        {u"D solo sucursal", Motive::Missing, true, false, 100000, 0},
        {u"E solo servidor", Motive::Missing, false, true, 0, 100000},
    };
    t.open();
    int id = 1;
    for (const RowValues& r : rows) {
        t.append();
        t.setString(field(Cmp::Concepto), QString::fromUtf16(r.concepto));
        t.setString(field(Cmp::Folio), u"1"_s);
        if (r.branch) {
            t.setInt(field(Cmp::id), id);
            t.setString(field(Cmp::Estatus), u"N"_s);
            t.setInt(field(Cmp::Partidas), 1);
            t.setCurrency(field(Cmp::Costo), Currency{r.costo});
        }
        if (r.server) {
            t.setInt(field(Cmp::IDSrv), 100 + id);
            t.setString(field(Cmp::EstatusSrv), r.motive == Motive::Status ? u"S"_s : u"N"_s);
            t.setInt(field(Cmp::PartidasSrv), r.motive == Motive::Lines ? 2 : 1);
            t.setCurrency(field(Cmp::CostoSrv), Currency{r.costoSrv});
        }
        t.setInt(field(Cmp::FF), r.motive);
        t.post();
        ++id;
    }
    t.setIndexFieldNames(kIndexFields);
    t.setFiltered(true);
}

// Which cells of a shown row carry a background, as column numbers.
QList<int> Shaded(const QAbstractItemModel& model, int row) {
    QList<int> columns;
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.index(row, c).data(Qt::BackgroundRole).isValid())
            columns << c;
    return columns;
}

} // namespace

TEST(GridMarks, DifferingValuesAndTheEmptySideAreColouredAndFollowTheDecimals) {
    Window w;
    QAbstractItemModelTester tester(w.window.cxGrid1->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    Fill(w.window.workspace().comparison());
    w.window.chCostos->click();
    const QAbstractItemModel& model = *w.window.cxGrid1->model();
    ASSERT_EQ(model.rowCount(), 5);

    const QList<int> branchValues = {int(Column::Fecha), int(Column::Estatus), int(Column::almacen),
                                     int(Column::Partidas), int(Column::Costo)};
    const QList<int> serverValues = {int(Column::FechaSrv), int(Column::EstatusSrv),
                                     int(Column::AlmacenSrv), int(Column::PartidasSrv),
                                     int(Column::CostoSrv)};
    EXPECT_EQ(Shaded(model, 0), (QList<int>{int(Column::Estatus), int(Column::EstatusSrv)}));
    EXPECT_EQ(Shaded(model, 1), (QList<int>{int(Column::Partidas), int(Column::PartidasSrv)}));
    // 10.239 and 10.231 read 10.24 and 10.23 with two decimals.
    EXPECT_EQ(Shaded(model, 2), (QList<int>{int(Column::Costo), int(Column::CostoSrv)}));
    EXPECT_EQ(Shaded(model, 3), serverValues);
    EXPECT_EQ(Shaded(model, 4), branchValues);

    // Each band's highlight in its own hue, bold, the empty side plain grey.
    auto colour = [&](int row, Column c, int role) {
        return model.index(row, int(c)).data(role).value<QColor>();
    };
    EXPECT_EQ(colour(0, Column::Estatus, Qt::BackgroundRole), GridPalette::Differing(1).background);
    EXPECT_EQ(colour(0, Column::Estatus, Qt::ForegroundRole), GridPalette::Differing(1).text);
    EXPECT_EQ(colour(0, Column::EstatusSrv, Qt::BackgroundRole),
              GridPalette::Differing(2).background);
    EXPECT_EQ(colour(0, Column::EstatusSrv, Qt::ForegroundRole), GridPalette::Differing(2).text);
    EXPECT_TRUE(model.index(0, int(Column::Estatus)).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(colour(3, Column::CostoSrv, Qt::BackgroundRole), GridPalette::EmptySide());
    EXPECT_FALSE(model.index(3, int(Column::CostoSrv)).data(Qt::ForegroundRole).isValid());

    // One decimal: both read 10.2, nothing to highlight; five: they differ again.
    w.window.vDecimales->setValue(1);
    EXPECT_TRUE(Shaded(model, 2).isEmpty());
    EXPECT_EQ(model.index(2, int(Column::FF)).data().toString(), u"Costo"); // the motive stays
    w.window.vDecimales->setValue(5);
    EXPECT_EQ(Shaded(model, 2), (QList<int>{int(Column::Costo), int(Column::CostoSrv)}));
}

TEST(GridMarks, ColoursReadWellAndMatchTheBandHeaders) {
    Window w;
    const BandedHeaderView& header = *w.window.gridHeader;
    EXPECT_EQ(header.bands()[1].background, GridPalette::kBranchBand);
    EXPECT_EQ(header.bands()[2].background, GridPalette::kServerBand);
    for (int band : {1, 2}) {
        const GridPalette::CellColours c = GridPalette::Differing(band);
        // Ordinary text needs 4.5 to 1.
        EXPECT_GE(ContrastRatio(c.text, c.background), 4.5) << band;
        // The highlight is the header's hue: its strongest channel is the header's.
        const QColor bandColour = header.bands()[std::size_t(band)].background;
        EXPECT_EQ(c.text.hue(), bandColour.hue()) << band;
        EXPECT_EQ(c.background.hue(), bandColour.hue()) << band;
        // The header itself reads well too.
        EXPECT_GE(ContrastRatio(header.bands()[std::size_t(band)].foreground, bandColour), 4.5);
    }
    const GridPalette::CellColours folio = GridPalette::RepeatedFolio();
    EXPECT_GE(ContrastRatio(folio.text, folio.background), 4.5);
    // A shaded empty cell is still told from the grid's white and from a highlight.
    EXPECT_NE(GridPalette::EmptySide(), QColor(Qt::white));
    // Sanity of the ratio itself: black on white is 21, a colour on itself 1.
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(GridPalette::kServerBand, GridPalette::kServerBand), 1.0, 1e-9);
}

// A tick, and the other side it clears, repaint the ticked row only: a large grid does not
// repaint every row on view for one click.
TEST(GridMarks, ATickRepaintsItsOwnRowOnly) {
    Window w;
    Fill(w.window.workspace().comparison());
    w.window.chCostos->click();
    QAbstractItemModel& model = *w.window.cxGrid1->model();
    ASSERT_EQ(model.rowCount(), 5);
    QList<std::pair<int, int>> repainted;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         repainted << std::pair{from.row(), to.row()};
                     });
    for (const Column side : {Column::SelSrv, Column::Sel}) {
        repainted.clear();
        ASSERT_TRUE(model.setData(model.index(2, int(side)), Qt::Checked, Qt::CheckStateRole));
        ASSERT_FALSE(repainted.isEmpty());
        for (const auto& [from, to] : std::as_const(repainted)) {
            EXPECT_EQ(from, 2) << int(side);
            EXPECT_EQ(to, 2) << int(side);
        }
    }
    // Ticking one side cleared the other on the same row.
    EXPECT_EQ(model.index(2, int(Column::SelSrv)).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(model.setData(QModelIndex(), Qt::Checked, Qt::CheckStateRole));
}

TEST(GridMarks, FindMovesToTheNextMatchingRowGoingRound) {
    Window w;
    Fill(w.window.workspace().comparison());
    QStringList asked;
    std::optional<QString> answer = u"solo"_s;
    w.window.setFindPrompt([&](const QString& last) {
        asked << last;
        return answer;
    });
    QTableView& grid = *w.window.cxGrid1;
    // The popup menu offers it, and Ctrl+F and F3 are bound.
    EXPECT_TRUE(w.window.PopupMenu->actions().contains(w.window.BuscarDocumento));
    EXPECT_EQ(w.window.BuscarDocumento->shortcut(), QKeySequence(QKeySequence::Find));
    EXPECT_EQ(w.window.BuscarSiguiente->shortcut(), QKeySequence(Qt::Key_F3));

    // Shown rows: 0 A estatus, 1 B partidas, 2 D solo sucursal, 3 E solo servidor.
    grid.setCurrentIndex(grid.model()->index(0, 0));
    w.window.BuscarDocumento->trigger();
    EXPECT_EQ(asked, QStringList{QString()});
    EXPECT_EQ(grid.currentIndex().row(), 2);
    w.window.BuscarSiguiente->trigger();
    EXPECT_EQ(grid.currentIndex().row(), 3);
    w.window.BuscarSiguiente->trigger();
    EXPECT_EQ(grid.currentIndex().row(), 2); // round again
    EXPECT_EQ(asked.size(), 1);              // F3 does not ask
    // The table's cursor follows the grid, as a click would move it.
    EXPECT_EQ(w.window.workspace().comparison().currentPosition(), 2);

    // A folio matches whole; the last text is offered again.
    answer = u"zzz"_s;
    w.window.BuscarDocumento->trigger();
    EXPECT_EQ(asked.last(), u"solo");
    ASSERT_EQ(w.ui.boxes.size(), 1);
    EXPECT_EQ(w.ui.boxes[0].text, u"Ningún documento mostrado tiene el folio o el concepto «zzz».");
    EXPECT_EQ(w.ui.boxes[0].caption, u"Buscar un documento");
    EXPECT_EQ(grid.currentIndex().row(), 2); // stays

    // Cancelled: nothing moves, nothing is said.
    answer.reset();
    w.window.BuscarDocumento->trigger();
    EXPECT_EQ(w.ui.boxes.size(), 1);
    EXPECT_EQ(grid.currentIndex().row(), 2);
}

TEST(WindowLayout, ColumnWidthsAndPlaceAreKeptPerUser) {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Zelma"_s, u"zelma"_s).clear();
    QRect kept;
    {
        Window w;
        // Nothing kept: the designed layout.
        EXPECT_EQ(w.window.width(), 1183);
        w.window.gridHeader->keepColumnWidths(); // as a drag of the column's edge does
        w.window.gridHeader->resizeSection(int(Column::Concepto), 260);
        w.window.setGeometry(QRect(40, 50, 1000, 600));
        kept = w.window.geometry();
        w.window.close();
    }
    {
        Window w;
        EXPECT_EQ(w.window.gridHeader->sectionSize(int(Column::Concepto)), 260);
        EXPECT_EQ(w.window.geometry(), kept);
    }

    // Kept on a screen no longer there: the designed size again, the widths still kept.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"Zelma"_s, u"zelma"_s);
    settings.setValue(u"ventana/geometria"_s, QRect(9000, 9000, 1000, 600));
    settings.sync();
    {
        Window w;
        EXPECT_EQ(w.window.width(), 1183);
        EXPECT_EQ(w.window.gridHeader->sectionSize(int(Column::Concepto)), 260);
    }

    // Widths of another grid's shape, or absurd ones, are not applied.
    settings.setValue(u"rejilla/anchos"_s, QVariantList{100, 200});
    settings.sync();
    EXPECT_TRUE(LoadWindowLayout(int(Column::Count)).columnWidths.empty());
    QVariantList absurd;
    for (int c = 0; c < int(Column::Count); ++c)
        absurd << (c == 3 ? -5 : 50);
    settings.setValue(u"rejilla/anchos"_s, absurd);
    settings.sync();
    EXPECT_TRUE(LoadWindowLayout(int(Column::Count)).columnWidths.empty());
    settings.clear();
}

TEST(WindowLayout, APlaceMustLeaveTheTitleBarOnAScreen) {
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        QRect geometry;
        bool reachable;
    };
    const Case cases[] = {
        {QRect(100, 100, 1183, 643), true},
        {QRect(2000, 100, 1183, 643), true},   // on the second screen
        {QRect(-1100, 100, 1183, 643), true},  // mostly off the left edge, a grip left
        {QRect(-1180, 100, 1183, 643), false}, // three pixels left
        {QRect(100, 1100, 1183, 643), false},  // title bar below the bottom
        {QRect(100, -500, 1183, 643), false},  // title bar above the top
        {QRect(3300, 100, 800, 600), false},   // right of every screen
        {QRect(100, 100, 0, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlacementReachable(c.geometry, screens), c.reachable)
            << c.geometry.x() << "," << c.geometry.y();
    EXPECT_FALSE(PlacementReachable(QRect(100, 100, 800, 600), {}));
}

// On a full disk the kept layout stays as it was, and closing the window says it could not
// be kept.
TEST(WindowLayout, AFullDiskKeepsTheOldLayoutAndSaysSo) {
    ZELMA_SMALL_DISK(disk, 64);
    const QString saved =
        QFileInfo(QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Zelma"_s, u"zelma"_s)
                      .fileName())
            .dir()
            .absoluteFilePath(u".."_s);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, disk.path());
    struct Restore {
        QString path;
        ~Restore() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path); }
    } restore{QDir::cleanPath(saved)};

    WindowLayout first;
    first.geometry = QRect(40, 50, 1000, 600);
    first.columnWidths.assign(std::size_t(Column::Count), 60);
    EXPECT_EQ(SaveWindowLayout(first), QString());
    const QString file = disk.filePath(u"Zelma/zelma.conf"_s);
    const QByteArray kept = FileBytes(file);
    ASSERT_TRUE(kept.contains("geometria=@Rect(40 50 1000 600)")) << kept.toStdString();
    EXPECT_EQ(LoadWindowLayout(int(Column::Count)).geometry, first.geometry);
    disk.fill();

    WindowLayout second = first;
    second.geometry = QRect(10, 10, 900, 500);
    const QString problem = SaveWindowLayout(second);
    EXPECT_EQ(problem, u"No se pudo guardar la disposición de la ventana en "_s + file +
                           u": no queda espacio en el disco"_s);
    EXPECT_EQ(FileBytes(file), kept);
    EXPECT_EQ(LoadWindowLayout(int(Column::Count)).geometry, first.geometry);

    Window w;
    w.window.close();
    ASSERT_EQ(w.ui.boxes.size(), 1);
    EXPECT_EQ(w.ui.boxes[0].text, problem);
    EXPECT_EQ(FileBytes(file), kept);
    for (const QString& name : QDir(disk.filePath(u"Zelma"_s)).entryList(QDir::Files))
        EXPECT_EQ(name, u"zelma.conf");
}
