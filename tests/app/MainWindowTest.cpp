/*
 * Checks the main window by driving its real widgets, with a scripted user interface that records
 * message boxes and supplies answers, and a fixed date in place of the clock. Building the window
 * and showing it are separate steps: the version in the title and the date range appear only after
 * show(), so tests call it before reading them. Grid tests fill the comparison table directly and
 * read the result back through the grid's model. Activation is called by hand where its timing
 * matters. The tests on export names, band spans and band widths need no window, and the last test
 * runs the export dialog itself.
 */
#include "app/BandedHeaderView.h"
#include "app/ComparisonModel.h"
#include "app/MainInv.h"
#include "platform/SystemInfo.h"
#include "seams/Error.h"
#include "support/ScriptedUserInterface.h"
#include "support/SmallDisk.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Leaves the window unshown, so that a test can look at its state before show(). The date is
// captured by copy because the window asks for it after the constructor's argument is gone.
struct Window {
    explicit Window(QDate today = QDate(2024, 5, 17)) : window(&ui, [today] { return today; }) {}
    // Declared before the window, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse, so the pointer stays valid throughout the window's life.
    ScriptedUserInterface ui;
    TfMainInv window;
};

// Reads one level only: a submenu gives its own title, and its entries need a second call on its
// menu.
QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts << a->text();
    return texts;
}

} // namespace

TEST(MainWindow, CaptionCarriesTheVersionOnceShown) {
    Window w;
    EXPECT_EQ(w.window.windowTitle(), u"Zelma para Trelvo 2019");
    w.window.show();
    const QString version = ProgramVersion();
    EXPECT_EQ(version.split(u'.').size(), 4);
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Zelma para Trelvo 2019 v") + version);
}

// The icon comes from the resources compiled into the program, in each size it is drawn at.
TEST(MainWindow, ShowsTheProgramIconInEverySize) {
    Window w;
    const QIcon icon = w.window.windowIcon();
    // Asserted first, since a null icon would make each check in the loop below fail for the same
    // reason.
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (const int size : {16, 32, 48, 256}) {
        // QIcon scales a larger picture down when asked for a size it lacks, so a pixmap of the
        // right size alone would not prove that the size is in the resources.
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        const QImage picture = icon.pixmap(QSize(size, size)).toImage();
        ASSERT_EQ(picture.size(), QSize(size, size)) << size;
        // The corner is clear and the middle is the drawing, not a blank stand-in.
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << size;
        EXPECT_EQ(qAlpha(picture.pixel(size / 2, size / 2)), 255) << size;
    }
}

TEST(MainWindow, DateRangeRunsFromTheFirstOfTheMonthToToday) {
    struct Case {
        QDate today;
        QDate from;
    };
    // A day in mid-month, a first of the month (a range of one day), the last day of a year and a
    // leap day: 29 February 2024 must give 1 February.
    const Case cases[] = {{QDate(2024, 5, 17), QDate(2024, 5, 1)},
                          {QDate(2024, 6, 1), QDate(2024, 6, 1)},
                          {QDate(2024, 12, 31), QDate(2024, 12, 1)},
                          {QDate(2024, 2, 29), QDate(2024, 2, 1)}};
    for (const Case& c : cases) {
        // Each case needs its own window, because the design date can be seen only before the
        // window is first shown.
        Window w(c.today);
        EXPECT_EQ(w.window.vFecha1->date(), QDate(2019, 1, 1)); // design dates until shown
        w.window.show();
        EXPECT_EQ(w.window.searchRequest().desde, c.from)
            << c.today.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(w.window.searchRequest().hasta, c.today);
    }
}

TEST(MainWindow, ControlsStartAsDesigned) {
    Window w;
    w.window.show();
    TfMainInv& f = w.window;
    // Amount differences are off at the start, which is why tests that want those rows click this
    // box first.
    EXPECT_FALSE(f.chCostos->isChecked());
    EXPECT_TRUE(f.chEstatus->isChecked());
    EXPECT_TRUE(f.chPartidas->isChecked());
    EXPECT_TRUE(f.chExiste->isChecked());
    EXPECT_EQ(f.vDecimales->minimum(), 1);
    EXPECT_EQ(f.vDecimales->maximum(), 5);
    EXPECT_EQ(f.vDecimales->value(), 2);
    EXPECT_FALSE(f.bRepLocal->isEnabled());
    EXPECT_TRUE(f.bBuscar->isEnabled());
    EXPECT_EQ(f.bBuscar->text(), u"Buscar");
    EXPECT_EQ(f.bRepLocal->text(), u"Replicar los documentos");
    EXPECT_EQ(f.chPartidas->text(), u"Diferencias en número de partidas");
    EXPECT_EQ(f.bBuscar->geometry(), QRect(56, 63, 102, 25));
    EXPECT_EQ(f.bRepLocal->geometry(), QRect(548, 9, 214, 25));
    EXPECT_EQ(f.Panel1->height(), 98);

    // The view follows the boxes as they stand when the window is shown.
    const Workspace& ws = f.workspace();
    EXPECT_FALSE(ws.flags().boolCosto);
    EXPECT_TRUE(ws.flags().boolEstatus && ws.flags().boolPartidas && ws.flags().boolExiste);
    // The two zeros after the point come from the 2 in vDecimales; both sides' amounts take the
    // same format.
    EXPECT_EQ(ws.comparison().displayFormat(field(Cmp::Costo)), u"#,##0.00");
    EXPECT_EQ(ws.comparison().displayFormat(field(Cmp::CostoSrv)), u"#,##0.00");

    // Tab order: dates, search, the filter group, then the send button.
    QList<QWidget*> order;
    QWidget* w0 = f.vFecha1;
    // The focus chain is a ring through every widget of the window, including the inner parts of
    // composite controls, so only direct children of Panel1 that take Tab are kept. With fewer
    // than nine of them the walk would go round and add repeats, and the comparison would fail
    // instead of the loop running on.
    for (QWidget* it = w0; order.size() < 9; it = it->nextInFocusChain())
        if (it->focusPolicy() & Qt::TabFocus && it->parentWidget() == f.Panel1)
            order << it;
    const QList<QWidget*> expected = {f.vFecha1,    f.vFecha2,    f.bBuscar,
                                      f.chCostos,   f.vDecimales, f.chEstatus,
                                      f.chPartidas, f.chExiste,   f.bRepLocal};
    EXPECT_EQ(order, expected);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.StatusPanels[i]->text(), i == 2 ? u"Conexión" : u"") << i;
}

TEST(MainWindow, GridHasThreeBandsOfColumns) {
    Window w;
    w.window.show();
    BandedHeaderView* header = w.window.gridHeader;
    // Asserted, as the lines below index the three bands directly.
    ASSERT_EQ(header->bands().size(), 3u);
    EXPECT_EQ(header->bands()[0].caption, u"Documento");
    EXPECT_EQ(header->bands()[1].caption, u"Sucursal");
    EXPECT_EQ(header->bands()[2].caption, u"Servidor");
    EXPECT_EQ(header->bands()[1].background, QColor(Qt::blue));
    EXPECT_EQ(header->bands()[1].foreground, QColor(Qt::white));
    EXPECT_EQ(header->bands()[2].background, QColor(0, 128, 0));
    EXPECT_FALSE(header->bands()[0].background.isValid());

    const QStringList headers = {u"Nat"_qs,       u"Concepto"_qs, u"Folio"_qs,     u"Motivo"_qs,
                                 u"Sel"_qs,       u"Fecha"_qs,    u"Cancelado"_qs, u"Almacén"_qs,
                                 u"Ptds"_qs,      u"Importe"_qs,  u"Sel"_qs,       u"Fecha"_qs,
                                 u"Cancelado"_qs, u"Almacén"_qs,  u"Ptds"_qs,      u"Importe"_qs};
    // The band of each column in model order: 4 for the document, 6 for the branch and 6 for the
    // server, 16 in all. Captions such as "Sel" and "Fecha" occur twice, so only the band tells
    // those columns apart.
    const int bands[] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2};
    QAbstractItemModel* model = w.window.cxGrid1->model();
    ASSERT_EQ(model->columnCount(), 16);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c])
            << c;
        EXPECT_EQ(header->bandOfColumn(c), bands[c]) << c;
    }
    // The header must be high enough for two lines of text, the band captions and the column
    // captions.
    EXPECT_GE(header->sizeHint().height(), 2 * header->fontMetrics().height());

    // The popup menu with its two submenus, the export with its shortcut, then the search for
    // a document.
    QMenu* popup = w.window.PopupMenu;
    // At least four, not exactly: the entries after the export are not checked here.
    ASSERT_GE(popup->actions().size(), 4);
    EXPECT_EQ(popup->actions()[0]->text(), u"Sucursal");
    EXPECT_EQ(popup->actions()[1]->text(), u"Servidor");
    EXPECT_TRUE(popup->actions()[2]->isSeparator());
    EXPECT_EQ(popup->actions()[3]->text(), u"Exportar...");
    EXPECT_EQ(popup->actions()[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    // Being in a popup menu does not make a shortcut work while the menu is closed; the action
    // must also belong to the window.
    EXPECT_TRUE(w.window.actions().contains(popup->actions()[3]));
    const QStringList items = {u"Seleccionar todo"_qs, u"Borrar selección"_qs,
                               u"Invertir la selección"_qs};
    EXPECT_EQ(menuTexts(popup->actions()[0]->menu()), items);
    EXPECT_EQ(menuTexts(popup->actions()[1]->menu()), items);
}

// Lets the window lay itself out after a show or a resize.
void settle() {
    // Handling one event can post another, as a resize does with a layout request, so a single
    // pass may leave the geometry half settled.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

TEST(MainWindow, OpensCentredWithEveryColumnInView) {
    Window w;
    MemTable& t = w.window.workspace().comparison();
    // The rows go in before the window is shown, so that its first layout already has to allow for
    // the scroll bar.
    t.open();
    // Enough rows for a vertical scroll bar, which narrows the grid.
    for (int i = 0; i < 200; ++i)
        t.appendRecord({i + 1, QStringLiteral("E"), QStringLiteral("Ajuste"), QString::number(i),
                        QDate(2024, 5, 2), QStringLiteral("N"), QStringLiteral("General"), 2,
                        Currency::fromDouble(1234.5), true});
    w.window.show();
    settle();

    // The client area, status bar included, and the status bar along its bottom.
    EXPECT_EQ(w.window.size(), QSize(1183, 643));
    // The bar starts at 624 and is 19 high, which ends it at 643, the window's full height.
    EXPECT_EQ(w.window.statusBar()->geometry(), QRect(0, 624, 1183, 19));
    // Centred on the screen, frame included.
    const QRect screen = w.window.screen()->availableGeometry();
    ASSERT_GT(screen.width(), w.window.frameGeometry().width()) << "a screen wider than the window";
    // The centre of a QRect is rounded to whole pixels, so up to one pixel is allowed on each
    // axis; the Manhattan length adds the two.
    EXPECT_LE((w.window.frameGeometry().center() - screen.center()).manhattanLength(), 2)
        << w.window.frameGeometry().x() << "," << w.window.frameGeometry().y();

    // All sixteen columns within the grid, nothing to scroll to; the bands keep their
    // proportions 294 : 450 : 450.
    QTableView* grid = w.window.cxGrid1;
    BandedHeaderView* header = w.window.gridHeader;
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
    const int last = int(Column::Count) - 1;
    EXPECT_LE(header->sectionPosition(last) + header->sectionSize(last), grid->viewport()->width());
    // Together with the check above, the last column must end at the viewport's right edge or one
    // pixel before it: no overflow and no gap to notice.
    EXPECT_GE(header->sectionPosition(last) + header->sectionSize(last),
              grid->viewport()->width() - 1);
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    // One pixel of rounding in the first band counts as 450 / 294, about 1.53 pixels, in the
    // second, hence the tolerance of 2.
    EXPECT_NEAR(header->bandWidth(0) * 450.0 / 294, header->bandWidth(1), 2);
    EXPECT_NEAR(header->bandWidth(2), header->bandWidth(1), 1);

    // With room enough, the bands are 294, 450 and 450 wide, their columns in proportion.
    w.window.resize(1400, 643);
    settle();
    // The designed bands need 294 + 450 + 450 = 1194 pixels, more than a window of 1183 can give
    // and less than one of 1400. Beyond that they do not grow: the spare room stays empty.
    EXPECT_EQ(header->bandWidth(0), 294);
    EXPECT_EQ(header->bandWidth(1), 450);
    EXPECT_EQ(header->bandWidth(2), 450);
    // The widths add up band by band: the first four to 294, the next six to 450 and the last six
    // to 450.
    const int widths[] = {21, 124, 66, 83, 20, 70, 65, 200, 25, 70, 20, 112, 23, 200, 25, 70};
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(header->sectionSize(c), widths[c]) << c;
}

TEST(MainWindow, OnlyTheFirstActivationCounts) {
    Window w;
    w.window.show();
    // Called directly, so that the test does not depend on when the platform delivers the
    // activation.
    w.window.FormActivate();
    EXPECT_FALSE(w.window.firstTime());
    const QString panel2 = w.window.StatusPanels[2]->text();
    // The count is taken after the first activation, which may show boxes of its own; only a
    // change made by the second one matters.
    const qsizetype boxes = w.ui.boxes.size();
    w.window.FormActivate();
    EXPECT_EQ(w.window.StatusPanels[2]->text(), panel2);
    EXPECT_EQ(w.ui.boxes.size(), boxes);
}

// The first activation can reach the window while a command waits for an answer (the window's
// events go on meanwhile): the connection setup, which works on the database the command
// uses, waits until the command has ended.
TEST(MainWindow, TheFirstActivationWaitsForARunningCommand) {
    Window w;
    w.window.show();
    // Were the setup already done, the activation inside the command would have nothing to put off
    // and the test would prove nothing.
    ASSERT_TRUE(w.window.firstTime());
    QList<bool> setUpDuringCommand;
    w.ui.onBox = [&](const ScriptedUserInterface::Box& box) {
        // Other boxes are passed over, so the activation is sent only while the send command waits
        // for its confirmation.
        if (box.caption != u"Enviar inventarios")
            return;
        w.window.FormActivate();
        // Records whether the setup ran inside the command. A list also shows how often this point
        // was reached: exactly one false is expected.
        setUpDuringCommand << !w.window.firstTime();
    };
    // The answer is queued before the command starts, since the box is answered from the script
    // while the command is still running. "No" ends the run without sending.
    w.ui.answers.push_back(ButtonId::No);
    w.window.bRepLocalClick();
    // The hook refers to locals of this test, so it is taken off once the command is over.
    w.ui.onBox = nullptr;
    EXPECT_EQ(setUpDuringCommand, QList<bool>{false});
    EXPECT_FALSE(w.window.commandRunning());
    // Nothing activates the window again after the command, so the setup that was put off must
    // have been carried out at its end.
    EXPECT_FALSE(w.window.firstTime());
}

TEST(MainWindow, UncaughtErrorsAreShownWithAStopIcon) {
    Window w;
    // The error must stop inside runCommand and become a single box; if it escaped, the test
    // itself would fail on the exception.
    w.window.runCommand([] { throw ZelmaError(QStringLiteral("algo falló")); });
    ASSERT_EQ(w.ui.boxes.size(), 1);
    EXPECT_EQ(w.ui.boxes[0].text, u"algo falló");
    EXPECT_EQ(w.ui.boxes[0].flags, MessageFlags::IconError | MessageFlags::SystemModal);
}

TEST(MainWindow, GridShowsTheFilteredRowsWithTheirTexts) {
    Window w;
    w.window.show();
    MemTable& t = w.window.workspace().comparison();
    // Attached before the table is filled, so that it checks the model's signals and indexes
    // through each change below and aborts at the first inconsistency.
    QAbstractItemModelTester tester(w.window.cxGrid1->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    t.open();
    const int motives[] = {0, 1, 2, 3, 4, 7};
    for (int i = 0; i < 6; ++i) {
        t.appendRecord({i + 1, QStringLiteral("E"), QStringLiteral("Ajuste"), QString::number(i),
                        QDate(2024, 5, 2), QStringLiteral("N"), QStringLiteral("General"), 2,
                        Currency::fromDouble(1234.5), true});
        // FF is not among the values given to appendRecord, so the row is opened again to set it
        // and then posted.
        t.edit();
        t.setInt(field(Cmp::FF), motives[i]);
        t.post();
    }
    t.setIndexFieldNames(kIndexFields);
    t.setFiltered(true);
    QAbstractItemModel* model = w.window.cxGrid1->model();
    // Motive 0 never shows; amount differences are hidden by default; 7 shows, with no text.
    ASSERT_EQ(model->rowCount(), 4);
    QStringList motiveTexts;
    for (int r = 0; r < 4; ++r)
        motiveTexts << model->index(r, int(Column::FF)).data().toString();
    EXPECT_EQ(motiveTexts,
              (QStringList{u"Estatus"_qs, u"Partidas"_qs, u"No existe"_qs, QString()}));
    // The 1234.5 and the true given to appendRecord come back here as a formatted amount and a
    // ticked box.
    EXPECT_EQ(model->index(0, int(Column::Costo)).data().toString(), u"1,234.50");
    EXPECT_EQ(model->index(0, int(Column::Sel)).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // With the amount rows let in, only motive 0 stays hidden: 5 of the 6 rows.
    w.window.chCostos->click();
    EXPECT_EQ(model->rowCount(), 5);
    w.window.vDecimales->setValue(4);
    EXPECT_EQ(model->index(0, int(Column::Costo)).data().toString(), u"1,234.5000");
    for (QCheckBox* box :
         {w.window.chCostos, w.window.chEstatus, w.window.chPartidas, w.window.chExiste})
        box->setChecked(false);
    // setChecked() does not emit clicked as a user's click would, so the handler is called here,
    // once for all four boxes.
    w.window.checkClick();
    EXPECT_EQ(model->rowCount(), 1); // motive 7 is outside the boxes' reach
    // Filtering only hides rows; the count of all of them does not change.
    EXPECT_EQ(t.rowCountAll(), 6);
}

TEST(MainWindow, ExportTypeFollowsTheNameOrElseTheChosenFilter) {
    const QString workbook = QStringLiteral("Libro de Excel (*.xlsx)");
    const QString csv = QStringLiteral("CSV (*.csv)");
    struct Case {
        const char* path;
        QString filter;
        const char* written;
        ExportFormat format;
    };
    // A known suffix in the name wins over the filter, in either case of letters, and the path
    // stays as typed. Without one the filter's suffix is added: "d.2024" has no known suffix, so
    // it becomes "d.2024.csv" and keeps its "2024".
    const Case cases[] = {
        {"/tmp/d.xlsx", workbook, "/tmp/d.xlsx", ExportFormat::Workbook},
        {"/tmp/d.csv", workbook, "/tmp/d.csv", ExportFormat::Csv},
        {"/tmp/d.XLSX", csv, "/tmp/d.XLSX", ExportFormat::Workbook},
        {"/tmp/d", workbook, "/tmp/d.xlsx", ExportFormat::Workbook},
        {"/tmp/d", csv, "/tmp/d.csv", ExportFormat::Csv},
        {"/tmp/d.2024", csv, "/tmp/d.2024.csv", ExportFormat::Csv},
    };
    for (const Case& c : cases) {
        const ExportChoice choice = ChosenExport(QString::fromLatin1(c.path), c.filter);
        EXPECT_EQ(choice.path, QString::fromLatin1(c.written)) << c.path;
        EXPECT_EQ(choice.format, c.format) << c.path;
    }
}

TEST(BandSpans, EachBandCoversItsShownColumns) {
    struct Case {
        const char* name;
        // Each column is given as its band, position and width, with an optional true for hidden;
        // a span is a band, its left edge and its width.
        std::vector<ColumnPlacement> columns;
        std::vector<BandSpan> spans;
    };
    // A span runs from its first shown column to the end of its last. Scrolled left, columns at
    // -100 and -20 that are 80 and 50 wide give one span from -100 to 30, 130 wide. A hidden
    // column adds nothing to the width, and a band with no columns gets no span.
    const std::vector<Case> cases = {
        {"contiguous",
         {{0, 0, 25}, {0, 25, 150}, {1, 175, 20}, {2, 195, 30}},
         {{0, 0, 175}, {1, 175, 20}, {2, 195, 30}}},
        {"scrolled left",
         {{0, -100, 80}, {0, -20, 50}, {1, 30, 40}},
         {{0, -100, 130}, {1, 30, 40}}},
        {"hidden column", {{0, 0, 25}, {1, 25, 20, true}, {1, 25, 70}}, {{0, 0, 25}, {1, 25, 70}}},
        {"band without columns", {{0, 0, 10}, {2, 10, 10}}, {{0, 0, 10}, {2, 10, 10}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<BandSpan> spans = ComputeBandSpans(c.columns);
        // Asserted, so that the loop cannot index past the shorter list.
        ASSERT_EQ(spans.size(), c.spans.size()) << c.name;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].band, c.spans[i].band) << c.name;
            EXPECT_EQ(spans[i].position, c.spans[i].position) << c.name;
            EXPECT_EQ(spans[i].size, c.spans[i].size) << c.name;
        }
    }
}

TEST(BandWidths, BandsShareTheRoomAndColumnsTheirBand) {
    struct Case {
        const char* name;
        std::vector<int> bands;
        std::vector<BandColumn> columns;
        int room;
        std::vector<int> widths;
    };
    // Each share is rounded down and the pixels left over go to the largest fractions. In the
    // first case 25, 150, 80 and 100 share 294 as 20.7, 124.2, 66.3 and 82.8; rounded down they
    // make 292, and the two missing pixels go to the fourth and the first. In the second, 700
    // splits 300 : 600 into 233 and 467 before the columns divide their band.
    const std::vector<Case> cases = {
        {"room to spare: the bands as designed, columns in proportion",
         {294, 450},
         {{0, 25}, {0, 150}, {0, 80}, {0, 100}, {1, 200}, {1, 250}},
         2000,
         {21, 124, 66, 83, 200, 250}},
        {"too narrow: the bands shrink alike",
         {300, 600},
         {{0, 100}, {0, 200}, {1, 600}},
         700,
         {78, 155, 467}},
        {"far too narrow: no smaller than three quarters, then scrolled",
         {400, 400},
         {{0, 1}, {1, 1}},
         100,
         {300, 300}},
        {"remainders go to the largest fractions, leftmost first",
         {10},
         {{0, 1}, {0, 1}, {0, 1}},
         10,
         {4, 3, 3}},
        {"a band without columns leaves the others alone",
         {100, 50},
         {{1, 10}, {1, 30}},
         150,
         {13, 37}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitColumnWidths(c.bands, c.columns, c.room), c.widths) << c.name;
    }
    // Weights that are all zero give zeros and no division by zero, even though 7 is then not
    // handed out.
    EXPECT_EQ(ShareInProportion(7, {0, 0}), (std::vector<int>{0, 0}));
    EXPECT_EQ(ShareInProportion(0, {3, 4}), (std::vector<int>{0, 0}));
    EXPECT_EQ(ShareInProportion(1194, {294, 450, 450}), (std::vector<int>{294, 450, 450}));
    // The exact shares are 286.37, 438.32 and 438.32; rounded down they make 1162, and the missing
    // pixel goes to the first, whose fraction is the largest.
    EXPECT_EQ(ShareInProportion(1163, {294, 450, 450}), (std::vector<int>{287, 438, 438}));
}

// The dialog adds the chosen type's suffix itself, so that its own question before replacing
// a file covers "informe" when "informe.xlsx" exists; "Exportar..." is off before a search.
TEST(MainWindow, TheExportDialogAsksBeforeReplacingTheFileWithTheSuffixAdded) {
    QTemporaryDir dir;
    PutFile(dir.filePath(QStringLiteral("informe.xlsx")), "anterior");
    struct Case {
        int filter; // 0 workbook, 1 CSV
        bool asks;
        const char* chosen;
    };
    const Case cases[] = {{0, true, "informe.xlsx"}, {1, false, "informe.csv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const auto dialog = NewExportDialog(nullptr);
        // Only Qt's own dialog has child widgets to find and fill in; the platform's native one
        // would leave the lookups below empty.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(dir.path());
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_TRUE(types);
        ASSERT_EQ(types->count(), 2);
        // As the person picks the type in the list.
        types->setCurrentIndex(c.filter);
        // setCurrentIndex() does not emit these two signals, which come only from a person's
        // choice, so they are emitted by hand for the dialog to take up the new type.
        emit types->activated(c.filter);
        emit types->textActivated(types->itemText(c.filter));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(QStringLiteral("informe"));
        QString asked;
        QTimer answer;
        answer.setInterval(10);
        // accept() does not return while the question is open, so the answer has to come from a
        // timer that runs in the question's own event loop. It keeps firing until the box is
        // there.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The text is read before the click, which closes the box.
                asked = box->text();
                box->button(QMessageBox::No)->click();
            }
        });
        answer.start();
        // accept() is protected in QFileDialog, so it is invoked by name. The call is direct: when
        // it returns, the question, if there was one, has been answered.
        QMetaObject::invokeMethod(dialog.get(), "accept");
        answer.stop();
        EXPECT_EQ(!asked.isEmpty(), c.asks) << asked.toStdString();
        if (c.asks) {
            EXPECT_TRUE(asked.contains(QStringLiteral("informe.xlsx"))) << asked.toStdString();
            EXPECT_NE(dialog->result(), QDialog::Accepted); // "No": the dialog stays open
        } else {
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_EQ(dialog->selectedFiles(),
                      QStringList{dir.filePath(QString::fromLatin1(c.chosen))});
        }
    }
    // Neither choosing a name nor answering "No" may touch the existing file.
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("informe.xlsx"))), QByteArray("anterior"));

    Window w;
    ASSERT_TRUE(w.window.Exportar1);
    EXPECT_FALSE(w.window.Exportar1->isEnabled());
}
