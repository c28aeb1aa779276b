/*
 * Builds the main window in code and runs its commands over one Workspace. A search or a send
 * reads its input on the window's thread, works off it into a local outcome, and then puts that
 * outcome in place and shows it back on the window's thread. While a command is busy, setBusy
 * shuts the page and offers "Cancelar". The first activation sets up the connections; if it comes
 * during a command it waits, as a close does, until commandEnded.
 */
#include "app/MainInv.h"

#include "app/BandedHeaderView.h"
#include "app/CommandRunner.h"
#include "app/ComparisonModel.h"
#include "app/CrossThreadUserInterface.h"
#include "app/CurrentRowDelegate.h"
#include "app/GridPalette.h"
#include "app/ProgramIcon.h"
#include "app/StatusProgress.h"
#include "app/SupportEntries.h"
#include "app/WidgetUserInterface.h"
#include "app/WindowLayout.h"
#include "app/WindowThreadCalls.h"
#include "config/ConnectionSetup.h"
#include "platform/SystemInfo.h"
#include "recon/FindRow.h"
#include "recon/Search.h"
#include "recon/SentHistory.h"
#include "replicate/Replication.h"
#include "replicate/Selection.h"
#include "seams/Error.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

namespace {

const QString kInitialCaption = QStringLiteral("Zelma para Trelvo 2019");

// The rounded-square outline beside the page's big label.
class RoundedSquare : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The inset of 1.5 is half the pen's width of 3, so the outline is not cut off at the
        // widget's edge.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    }
};

QFrame* verticalBevel(QWidget* parent, int x, int y, int height) {
    auto* bevel = new QFrame(parent);
    bevel->setFrameShape(QFrame::VLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(x, y, 3, height);
    return bevel;
}

QLabel* label(QWidget* parent, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    // No layout manages the panel's children, so a label has to take the size of its own text.
    l->adjustSize();
    return l;
}

QCheckBox* checkBox(QWidget* parent, const QString& text, QRect geometry, bool checked) {
    auto* box = new QCheckBox(text, parent);
    // Never narrower than its caption, whatever font stands in for Tahoma.
    geometry.setWidth(std::max(geometry.width(), box->sizeHint().width()));
    box->setGeometry(geometry);
    box->setChecked(checked);
    return box;
}

// Month and day names in Spanish, as the rest of the window, in the user's country where it
// has a Spanish form; the dates themselves keep the user's own format.
void speakSpanish(QDateEdit* picker) {
    picker->calendarWidget()->setLocale(QLocale(QLocale::Spanish, QLocale().territory()));
}

// Tahoma where it is installed; elsewhere a narrow face of similar metrics.
QFont tahoma(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Nimbus Sans Narrow")});
    // Pixels, not points: the panel's controls stand at fixed pixel positions, and a size in
    // points would change with the screen's resolution.
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

TfMainInv::TfMainInv(UserInterface* ui, Clock today, QWidget* parent)
    : QMainWindow(parent),
      mToday(today ? std::move(today) : Clock([] { return QDate::currentDate(); })) {
    // Only the fallback is owned by the window. A ui passed in is kept as a plain pointer and has
    // to outlive it.
    if (!ui) {
        mOwnUi = std::make_unique<WidgetUserInterface>(this);
        ui = mOwnUi.get();
    }
    mUi = ui;
    mWindowCalls = std::make_unique<WindowThreadCalls>();
    // The workspace gets this wrapper because its searches and sends run off the window's thread.
    // Code that stays on the window's thread uses mUi directly.
    mCommandUi = std::make_unique<CrossThreadUserInterface>(*mWindowCalls, *mUi);
    mProgramFolder = QCoreApplication::applicationDirPath();
    // Creation: the lists, the flags and the socket belong to the workspace.
    ws = std::make_unique<Workspace>(*mCommandUi);
    mRunner = std::make_unique<CommandRunner>(*mUi, ws->stopRequest(), *mWindowCalls,
                                              [this](bool busy) { setBusy(busy); });
    ws->setSentHistoryPath(DefaultSentHistoryPath());
    FirstTime = true;

    setWindowTitle(kInitialCaption);
    setWindowIcon(ProgramIcon());
    setFont(tahoma(11));

    PageControl1 = new QTabWidget(this);
    TabSheet1 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Inventarios"));
    setCentralWidget(PageControl1);
    auto* page = new QVBoxLayout(TabSheet1);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // The order counts: the menu connects to the grid, the find actions are appended to the menu,
    // and restoreLayout at the end needs the grid's header.
    buildPanel();
    page->addWidget(Panel1);
    buildGrid();
    page->addWidget(cxGrid1, 1);
    buildPopupMenu();
    buildFindActions();
    buildStatusBar();
    mSupport = new SupportEntries(*this);

    // The client area, status bar included.
    resize(1183, 643);
    restoreLayout();
}

TfMainInv::~TfMainInv() {
    // The model reads the table while it goes; drop it before the workspace.
    cxGrid1->setModel(nullptr);
    // The sink belongs to this window, not to the workspace. Detached here, it cannot be called
    // after it is gone, whichever of the two members is destroyed first.
    ws->progress().setSink(nullptr);
}

// Places the controls by hand in a strip 98 pixels high; Panel1 is their parent and deletes them.
// The signals are connected last, so the starting values set on the way run no command.
void TfMainInv::buildPanel() {
    Panel1 = new QFrame;
    Panel1->setFixedHeight(98);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setLineWidth(1);

    label(Panel1, QStringLiteral("Desde:"), 16, 14);
    // The starting dates given to both pickers are replaced by FormShow.
    vFecha1 = new QDateEdit(QDate(2019, 1, 1), Panel1);
    vFecha1->setGeometry(56, 10, 102, 21);
    vFecha1->setCalendarPopup(true);
    speakSpanish(vFecha1);
    label(Panel1, QStringLiteral("Hasta:"), 18, 41);
    vFecha2 = new QDateEdit(QDate(2017, 1, 31), Panel1);
    vFecha2->setGeometry(56, 37, 102, 21);
    vFecha2->setCalendarPopup(true);
    speakSpanish(vFecha2);
    bBuscar = new QPushButton(QStringLiteral("Buscar"), Panel1);
    bBuscar->setGeometry(56, 63, 102, 25);

    verticalBevel(Panel1, 187, 10, 78);
    QLabel* mostrar = label(Panel1, QStringLiteral("Mostrar:"), 216, 12);
    QFont bold = mostrar->font();
    bold.setBold(true);
    mostrar->setFont(bold);
    QPalette highlight = mostrar->palette();
    highlight.setColor(QPalette::WindowText, highlight.color(QPalette::Highlight));
    mostrar->setPalette(highlight);
    // Measured again, as label() sized it for the plain font and the bold text is wider.
    mostrar->adjustSize();

    chCostos =
        checkBox(Panel1, QStringLiteral("Diferencias de importes"), {280, 10, 179, 17}, false);
    vDecimales = new QSpinBox(Panel1);
    vDecimales->setGeometry(418, 8, 49, 21);
    vDecimales->setRange(1, 5);
    vDecimales->setValue(2);
    chEstatus =
        checkBox(Panel1, QStringLiteral("Diferencias de estatus"), {280, 30, 132, 17}, true);
    chPartidas = checkBox(Panel1, QStringLiteral("Diferencias en número de partidas"),
                          {280, 51, 187, 17}, true);
    chExiste = checkBox(Panel1, QStringLiteral("Si no existe"), {280, 71, 132, 17}, true);
    label(Panel1, QStringLiteral("decimales"), 473, 12);

    verticalBevel(Panel1, 539, 8, 78);
    bRepLocal = new QPushButton(QStringLiteral("Replicar los documentos"), Panel1);
    bRepLocal->setGeometry(548, 9, 214, 25);
    bRepLocal->setEnabled(false);
    auto* shape = new RoundedSquare(Panel1);
    shape->setGeometry(552, 41, 45, 45);
    Label5 = new QLabel(QStringLiteral("Inventarios"), Panel1);
    Label5->setFont(tahoma(32));
    Label5->move(603, 44);
    // At least 159 wide, and more where the font in use needs it.
    Label5->resize(std::max(159, Label5->sizeHint().width()), 39);

    // The chooser spills over the check box it sits on; keep it on top.
    vDecimales->raise();

    QWidget::setTabOrder(vFecha1, vFecha2);
    QWidget::setTabOrder(vFecha2, bBuscar);
    QWidget::setTabOrder(bBuscar, chCostos);
    QWidget::setTabOrder(chCostos, vDecimales);
    QWidget::setTabOrder(vDecimales, chEstatus);
    QWidget::setTabOrder(chEstatus, chPartidas);
    QWidget::setTabOrder(chPartidas, chExiste);
    QWidget::setTabOrder(chExiste, bRepLocal);

    // The two buttons are not wrapped in runCommand here: their handlers call it themselves, once
    // for the work and again for showing the result.
    connect(bBuscar, &QPushButton::clicked, this, [this] { bBuscarClick(); });
    // clicked is sent for the user's own clicks and not for setChecked, so setting a box from code
    // runs nothing.
    for (QCheckBox* box : {chCostos, chEstatus, chPartidas, chExiste})
        connect(box, &QCheckBox::clicked, this, [this] { runCommand([this] { checkClick(); }); });
    connect(vDecimales, &QSpinBox::valueChanged, this,
            [this] { runCommand([this] { vDecimalesChange(); }); });
    connect(bRepLocal, &QPushButton::clicked, this, [this] { bRepLocalClick(); });
}

void TfMainInv::buildGrid() {
    cxGrid1 = new QTableView;
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setFrameShape(QFrame::NoFrame);
    // One entry for each Column, in the enum's order, so that a header section, a model column and
    // a kept width with the same index mean the same column.
    std::vector<BandColumn> columns;
    for (int c = 0; c < int(Column::Count); ++c)
        columns.push_back({gridColumn(Column(c)).band, gridColumn(Column(c)).gridWidth});
    std::vector<BandStyle> bands;
    for (const ComparisonBand& band : kComparisonBands) {
        // A band whose header is kNoColour gives an invalid background, and its text colour is
        // then left invalid as well.
        const QColor background = GridPalette::ColourOf(band.header);
        bands.push_back({QString::fromUtf16(band.caption), background,
                         background.isValid() ? GridPalette::kBandText : QColor(), band.gridWidth});
    }
    gridHeader = new BandedHeaderView(std::move(bands), columns, cxGrid1);
    cxGrid1->setHorizontalHeader(gridHeader);
    gridModel = new ComparisonModel(ws->comparison(), this);
    gridModel->setNotes(&ws->notes());
    // The grid's idea of today comes from the workspace's clock; mToday is what FormShow fills the
    // pickers from.
    gridModel->setToday([this] { return ws->now().date(); });
    gridModel->setFont(font());
    cxGrid1->setModel(gridModel);
    // Column::Sel goes to the first handler and whatever else arrives to the SelSrv one, so the
    // model may report ticks of those two columns only.
    gridModel->setTickHandler([this](Column column, bool checked) {
        runCommand([&] {
            if (column == Column::Sel)
                cxGrid1DBBSelPropertiesChange(ws->comparison(), checked);
            else
                cxGrid1DBBSelSrvPropertiesChange(ws->comparison(), checked);
        });
    });
    // Tick and line-count columns are narrower than Qt's default minimum.
    gridHeader->setMinimumSectionSize(16);
    cxGrid1->verticalHeader()->setDefaultSectionSize(18);
    cxGrid1->verticalHeader()->setVisible(false);
    cxGrid1->setItemDelegate(new CurrentRowDelegate(cxGrid1));
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setWordWrap(false);
    cxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);

    // The grid follows the table's cursor and the other way round.
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Nothing moves while the table is closed or its controls are disabled. The
                // comparison of positions also stops an echo: when followTableCursor has just set
                // the grid's row, the table already stands there.
                MemTable& table = ws->comparison();
                if (current.isValid() && !table.controlsDisabled() && table.isOpen() &&
                    table.currentPosition() != current.row())
                    runCommand([&] { table.moveToPosition(current.row()); });
            });
    connect(&ws->comparison(), &MemTable::layoutReset, this, [this] { followTableCursor(); });
}

void TfMainInv::followTableCursor() {
    const MemTable& table = ws->comparison();
    const int position = table.currentPosition();
    // With the table closed, or a position below 0 or beyond the model's rows, the grid keeps the
    // current row it has.
    if (table.isOpen() && position >= 0 && position < gridModel->rowCount())
        cxGrid1->setCurrentIndex(gridModel->index(position, int(Column::Concepto)));
}

// Builds the two tick submenus, then "Exportar...". The tick actions are connected by object name,
// and findChild looks through the submenus too, so a name set on an action and its entry in the
// table of commands must match letter for letter. Two of them are close: the branch's
// Invertirseleccin1 and the server's Invertirlaseleccin1.
void TfMainInv::buildPopupMenu() {
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    QMenu* sucursal = PopupMenu->addMenu(QStringLiteral("Sucursal"));
    sucursal->setObjectName(QStringLiteral("Sucursal1"));
    sucursal->addAction(QStringLiteral("Seleccionar todo"))
        ->setObjectName(QStringLiteral("Seleccionartodo1"));
    sucursal->addAction(QStringLiteral("Borrar selección"))
        ->setObjectName(QStringLiteral("Borrarseleccin1"));
    sucursal->addAction(QStringLiteral("Invertir la selección"))
        ->setObjectName(QStringLiteral("Invertirseleccin1"));
    QMenu* servidor = PopupMenu->addMenu(QStringLiteral("Servidor"));
    servidor->setObjectName(QStringLiteral("Servidor1"));
    servidor->addAction(QStringLiteral("Seleccionar todo"))
        ->setObjectName(QStringLiteral("Seleccionartodo2"));
    servidor->addAction(QStringLiteral("Borrar selección"))
        ->setObjectName(QStringLiteral("Borrarseleccin2"));
    servidor->addAction(QStringLiteral("Invertir la selección"))
        ->setObjectName(QStringLiteral("Invertirlaseleccin1"));
    const std::pair<const char16_t*, void (*)(MemTable&)> commands[] = {
        {u"Seleccionartodo1", Seleccionartodo1Click},
        {u"Borrarseleccin1", Borrarseleccin1Click},
        {u"Invertirseleccin1", Invertirseleccin1Click},
        {u"Seleccionartodo2", Seleccionartodo2Click},
        {u"Borrarseleccin2", Borrarseleccin2Click},
        {u"Invertirlaseleccin1", Invertirlaseleccin1Click}};
    for (const auto& [name, handler] : commands) {
        auto* action = PopupMenu->findChild<QAction*>(QString::fromUtf16(name));
        Q_ASSERT(action);
        // handler is captured by value because the loop's own variable is gone by the time the
        // action is triggered.
        connect(action, &QAction::triggered, this,
                [this, handler] { runCommand([&] { handler(ws->comparison()); }); });
    }

    PopupMenu->addSeparator();
    QAction* exportar = PopupMenu->addAction(QStringLiteral("Exportar..."));
    exportar->setObjectName(QStringLiteral("Exportar1"));
    // Before a search there are no rows, and a file of headings only helps nobody.
    exportar->setEnabled(false);
    // Kept as a member so that setRepLocalEnabled can turn it on once a search has rows.
    Exportar1 = exportar;
    exportar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // The shortcut works without the menu open.
    addAction(exportar);
    connect(exportar, &QAction::triggered, this,
            [this] { runCommand([this] { exportShownRows(); }); });

    // A scroll area reports this position in its viewport's coordinates; mapped from the grid
    // itself, the menu would open too high by the header's height.
    connect(cxGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Its commands change the ticks, which a running command does not take.
        if (!mRunner->busy())
            PopupMenu->popup(cxGrid1->viewport()->mapToGlobal(at));
    });
}

void TfMainInv::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("Status"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(19);
    const int widths[StatusBarModel::PanelCount] = {220, 200, 50};
    for (int i = 0; i < StatusBarModel::PanelCount; ++i) {
        // Starts with the text the model holds now, as later ones arrive only through textChanged.
        auto* panel = new QLabel(ws->status().text(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        // The last panel shows the database path; let it take the rest of the bar.
        if (i + 1 < StatusBarModel::PanelCount)
            panel->setFixedWidth(widths[i]);
        else
            panel->setMinimumWidth(widths[i]);
        // A stretch of 1 goes to the last panel alone, which therefore takes the width the others
        // leave.
        bar->addWidget(panel, i + 1 < StatusBarModel::PanelCount ? 0 : 1);
        StatusPanels[i] = panel;
    }
    connect(&ws->status(), &StatusBarModel::textChanged, this,
            [this](int panel, const QString& text) { StatusPanels.at(panel)->setText(text); });
    // Where the last export went; beside the three panels, which keep their texts.
    ExportStatus = new QLabel;
    ExportStatus->setObjectName(QStringLiteral("ExportStatus"));
    bar->addPermanentWidget(ExportStatus);
    // A report travels from the workspace to mCommandProgress, which passes it to the window's
    // thread, and on to statusProgress with the first panel. statusProgress has to be made first,
    // because the other keeps a reference to it.
    statusProgress =
        std::make_unique<StatusProgress>(StatusPanels[0], [this] { return ws->status().text(0); });
    mCommandProgress = std::make_unique<CrossThreadProgress>(*mWindowCalls, *statusProgress);
    ws->progress().setSink(mCommandProgress.get());

    bCancelar = new QPushButton(QStringLiteral("Cancelar"));
    bCancelar->setObjectName(QStringLiteral("bCancelar"));
    bCancelar->setFixedHeight(17);
    bCancelar->hide();
    bar->addPermanentWidget(bCancelar);
    connect(bCancelar, &QPushButton::clicked, this, [this] { cancelCommand(); });
    mCancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    mCancelShortcut->setContext(Qt::WindowShortcut);
    // Escape is taken only while a command runs; setBusy switches this on and off.
    mCancelShortcut->setEnabled(false);
    connect(mCancelShortcut, &QShortcut::activated, this, [this] { cancelCommand(); });
}

// Called by the runner with true as a command gets busy and with false after it. The two calls
// must come in pairs, since the second gives back what the first wrote down.
void TfMainInv::setBusy(bool busy) {
    // The page's controls, the grid's ticks and the window's own shortcuts; the status bar
    // keeps "Cancelar". The grid keeps its picture: its rows are what the command works from.
    Panel1->setEnabled(!busy);
    gridModel->setReadOnly(busy);
    // Each shortcut gets back the state it had: "Exportar..." stays off until a search has rows.
    if (busy) {
        mEnabledBeforeCommand.clear();
        // These are the actions added to the window itself: "Exportar..." and the two for finding.
        // The tick commands are in the menu only, which does not open while a command is busy.
        for (QAction* action : actions()) {
            if (action->isEnabled())
                mEnabledBeforeCommand.append(action);
            action->setEnabled(false);
        }
    } else {
        for (QAction* action : std::as_const(mEnabledBeforeCommand))
            action->setEnabled(true);
        mEnabledBeforeCommand.clear();
    }
    // Enabled afresh for each command, because cancelCommand and closeEvent turn the button off
    // once a stop is asked for.
    bCancelar->setEnabled(busy);
    bCancelar->setVisible(busy);
    mCancelShortcut->setEnabled(busy);
}

bool TfMainInv::commandRunning() const {
    return mRunner->busy();
}

// Asks for a stop and returns at once. The handler that started the command still goes through its
// remaining steps when the work ends.
void TfMainInv::cancelCommand() {
    if (mRunner->cancel())
        bCancelar->setEnabled(false);
}

// Runs a search from the controls to the summary box. The request is read before the worker
// starts, so the worker need not touch a widget, and outcome is a local that it fills by
// reference, so runOffWindowThread has to wait for the worker to end.
void TfMainInv::bBuscarClick() {
    const SearchRequest request = searchRequest();
    SearchOutcome outcome;
    bBuscar->setEnabled(false);
    bRepLocal->setEnabled(false);
    runCommand([&] { mRunner->runOffWindowThread([&] { outcome = RunSearch(*ws, request); }); });
    // The grid shows the rows it had until here.
    const bool done = outcome.hasSummary();
    // done was read before this call, so it does not depend on what happens to outcome in here.
    PutSearchInPlace(*ws, outcome);
    // Without a summary bRepLocal stays off, as set above, until a later search has one.
    if (done)
        setRepLocalEnabled(true);
    // With a close waiting, neither the summary nor the failure is shown, and commandEnded closes
    // the window straight away.
    if (!mRunner->closeWhenDone())
        runCommand([&] {
            ShowSearchOutcome(*mUi, outcome);
            // Given back before the failure's own box.
            bBuscar->setEnabled(true);
            // Thrown again inside runCommand, so that a failure on the worker is reported like
            // that of a command run here. The summary comes first.
            if (outcome.error)
                std::rethrow_exception(outcome.error);
        });
    // Needed for the ways past the block above: a close is waiting, or showing the outcome failed
    // before the button was given back.
    bBuscar->setEnabled(true);
    commandEnded();
}

// Sends the ticked rows. The list is taken before the worker starts, so the send works from a
// fixed set of rows and not from the grid.
void TfMainInv::bRepLocalClick() {
    const std::vector<SendItem> rows = TickedRows(ws->comparison());
    SendOutcome outcome;
    runCommand([&] { mRunner->runOffWindowThread([&] { outcome = RunSend(*ws, rows); }); });
    // What went and what did not shows beside the motives, behind the summary.
    PutSendInPlace(*ws, outcome);
    // The model was given the notes in buildGrid and has to be told here that they changed.
    gridModel->notesChanged();
    if (!mRunner->closeWhenDone())
        runCommand([&] { ShowSendOutcome(*mUi, outcome); });
    // closeWhenDone is asked again because the answer may have changed while the summary was on
    // screen.
    if (outcome.error && !mRunner->closeWhenDone())
        runCommand([&] { std::rethrow_exception(outcome.error); });
    commandEnded();
}

// Last step of a search or a send: does what had to wait for it. A waiting close goes before a
// waiting activation, since a window about to close needs no connections. The flag is cleared as
// it is read, so a held activation is made up for once.
void TfMainInv::commandEnded() {
    if (mRunner->closeWhenDone())
        close();
    else if (std::exchange(mActivateWhenDone, false))
        FormActivate();
}

// Copies the values out of the controls. The flags come from the workspace, where checkClick keeps
// them in step with the check boxes.
SearchRequest TfMainInv::searchRequest() const {
    return {vFecha1->date(), vFecha2->date(), vDecimales->value(), ws->flags()};
}

// Exportar1 is turned on here but not off, so the export stays available when a later search ends
// without a summary.
void TfMainInv::setRepLocalEnabled(bool on) {
    bRepLocal->setEnabled(on);
    // A search got as far as its rows: from then on there is something to export.
    if (on)
        Exportar1->setEnabled(true);
}

void TfMainInv::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimized window
    // returns. Going on would let FormShow overwrite the dates the user has chosen.
    if (event->spontaneous())
        return;
    if (!mPlaced) {
        // Centred, frame included, once its size is known; never with its top off the screen.
        mPlaced = true;
        const QRect area = screen()->availableGeometry();
        const QSize frame = frameGeometry().size();
        // On an area of 1920 x 1040 a frame of 1200 x 700 is moved in by 360 and 170. A frame
        // larger than the area gives a negative half, which max turns into 0.
        move(area.x() + std::max(0, (area.width() - frame.width()) / 2),
             area.y() + std::max(0, (area.height() - frame.height()) / 2));
    }
    FormShow();
}

void TfMainInv::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; isActiveWindow
    // keeps the first case.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// Sets the period from the first of the current month to today, each time the program shows the
// window.
void TfMainInv::FormShow() {
    setWindowTitle(kInitialCaption + QStringLiteral(" v") + ProgramVersion());
    const QDate today = mToday();
    vFecha1->setDate(QDate(today.year(), today.month(), 1));
    vFecha2->setDate(today);
    // Setting the controls up ran no handler, so both are called here to bring the workspace and
    // the model in line with what the controls show.
    checkClick();
    vDecimalesChange();
}

// Sets up the connections on the first activation, when the window is already shown; later
// activations return at once. One that arrives during a command is noted in mActivateWhenDone, and
// commandEnded calls back here.
void TfMainInv::FormActivate() {
    if (!FirstTime)
        return;
    // Activated while a command waits: the setup would work on the database beside it.
    if (mRunner->busy()) {
        mActivateWhenDone = true;
        return;
    }
    // Cleared first: a setup that fails part-way is not started again.
    FirstTime = false;
    // Runs on the window's thread, without runOffWindowThread, and so is given mUi and not the
    // cross-thread wrapper.
    runCommand(
        [this] { SetupConnections(ws->settings(), mProgramFolder, ws->db(), ws->status(), *mUi); });
}

// Copies all four boxes before the view is applied, so the table sees one consistent set. The next
// search takes the same flags through searchRequest.
void TfMainInv::checkClick() {
    ws->flags().boolCosto = chCostos->isChecked();
    ws->flags().boolEstatus = chEstatus->isChecked();
    ws->flags().boolExiste = chExiste->isChecked();
    ws->flags().boolPartidas = chPartidas->isChecked();
    ApplyViewFlags(ws->comparison());
}

// The table and the model each hold the number of decimals, and both have to be given the new one.
void TfMainInv::vDecimalesChange() {
    ApplyDecimals(ws->comparison(), vDecimales->value());
    gridModel->setDecimals(vDecimales->value());
}

void TfMainInv::buildFindActions() {
    BuscarDocumento = new QAction(QStringLiteral("Buscar un documento..."), this);
    BuscarDocumento->setObjectName(QStringLiteral("BuscarDocumento"));
    BuscarDocumento->setShortcut(QKeySequence::Find);
    BuscarSiguiente = new QAction(QStringLiteral("Buscar el siguiente"), this);
    BuscarSiguiente->setObjectName(QStringLiteral("BuscarSiguiente"));
    BuscarSiguiente->setShortcut(QKeySequence(Qt::Key_F3));
    // Added to the window, both shortcuts work with the menu closed, and setBusy finds them among
    // its actions. F3 has no entry in the menu.
    for (QAction* action : {BuscarDocumento, BuscarSiguiente}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    PopupMenu->addSeparator();
    PopupMenu->addAction(BuscarDocumento);
    connect(BuscarDocumento, &QAction::triggered, this, [this] { findDocument(); });
    connect(BuscarSiguiente, &QAction::triggered, this, [this] { findNext(); });
    // findDocument asks through this member. It offers the last text again, and returns nullopt
    // for a cancelled box, as distinct from an empty answer.
    mFindPrompt = [this](const QString& last) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Buscar un documento"),
                                                   QStringLiteral("Folio o parte del concepto:"),
                                                   QLineEdit::Normal, last, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
}

void TfMainInv::findDocument() {
    const std::optional<QString> text = mFindPrompt(mFindText);
    // A cancelled or blank answer leaves the previous text in place for F3.
    if (!text || text->trimmed().isEmpty())
        return;
    // Not empty after the test above, so findNext searches and does not turn back to this method.
    mFindText = text->trimmed();
    findNext();
}

// Looks for the last text from the grid's current row. With no text yet it asks for one through
// findDocument, which then calls back here.
void TfMainInv::findNext() {
    if (mFindText.isEmpty()) {
        findDocument();
        return;
    }
    runCommand([this] {
        const MemTable& table = ws->comparison();
        // With no current row the search is given -1, the position before the first row.
        const int from = cxGrid1->currentIndex().isValid() ? cxGrid1->currentIndex().row() : -1;
        const int found = FindShownRow(table, mFindText, from);
        if (found < 0) {
            ShowMessageBox(*mUi,
                           QStringLiteral("Ningún documento mostrado tiene el folio o el "
                                          "concepto «") +
                               mFindText + QStringLiteral("»."),
                           QStringLiteral("Buscar un documento"), MessageFlags::IconInformation);
            // The current row and the text stay as they were.
            return;
        }
        const QModelIndex at = gridModel->index(found, int(Column::Folio));
        // This also moves the table's cursor, through the currentRowChanged connection made in
        // buildGrid.
        cxGrid1->setCurrentIndex(at);
        cxGrid1->scrollTo(at, QAbstractItemView::PositionAtCenter);
    });
}

void TfMainInv::restoreLayout() {
    const WindowLayout kept = LoadWindowLayout(int(Column::Count));
    // Widths kept for another number of columns are dropped altogether, as they could land on the
    // wrong columns.
    if (kept.columnWidths.size() == std::size_t(Column::Count)) {
        gridHeader->keepColumnWidths();
        for (int c = 0; c < int(Column::Count); ++c)
            gridHeader->resizeSection(c, kept.columnWidths[std::size_t(c)]);
    }
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    // A place off every screen (a screen since removed) falls back to the designed layout.
    if (!kept.geometry || !PlacementReachable(*kept.geometry, screens))
        return;
    // On the early return above mPlaced stays false, and showEvent centres the window at its
    // designed size.
    setGeometry(*kept.geometry);
    mPlaced = true; // where the user left it, not centred
    // Set after the geometry, so that leaving the maximized state brings back the kept place and
    // size.
    if (kept.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

QString TfMainInv::saveLayout() const {
    WindowLayout layout;
    // For a maximized window this is the place it would return to; geometry() would keep the full
    // screen as its normal size.
    layout.geometry = normalGeometry().isValid() ? normalGeometry() : geometry();
    layout.maximized = isMaximized();
    for (int c = 0; c < int(Column::Count); ++c)
        layout.columnWidths.push_back(gridHeader->sectionSize(c));
    // An empty text means the layout was kept; closeEvent shows anything else as a warning.
    return SaveWindowLayout(layout);
}

void TfMainInv::closeEvent(QCloseEvent* event) {
    // The window closes once a running command has stopped.
    if (!mRunner->mayClose()) {
        // The close is put off, not lost: when the command has stopped, commandEnded finds
        // closeWhenDone set and calls close() again.
        bCancelar->setEnabled(false);
        event->ignore();
        return;
    }
    // The window closes all the same; the user learns the layout will not be kept.
    if (const QString problem = saveLayout(); !problem.isEmpty())
        ShowMessageBox(*mUi, problem, CommandRunner::errorCaption(), MessageFlags::IconWarning);
    QMainWindow::closeEvent(event);
}

// Asks for a file and writes the rows to it on the window's thread. A cancelled choice returns
// before anything changes, so the path of the last export stays on the status bar.
void TfMainInv::exportShownRows() {
    const std::optional<ExportChoice> choice =
        mChooseExportFile ? mChooseExportFile() : AskExportFile(this, *mUi);
    if (!choice)
        return;
    mUi->setWaitCursor(true);
    // The guard gives the cursor back when the export throws as well, before the runner deals with
    // the failure.
    const auto restore = qScopeGuard([this] { mUi->setWaitCursor(false); });
    // Cleared first, so that a failed export does not leave the previous file's path looking like
    // its result.
    ExportStatus->clear();
    ExportDifferences(choice->path, choice->format, *ws, vDecimales->value());
    ExportStatus->setText(QStringLiteral("Exportado a ") +
                          QDir::toNativeSeparators(QFileInfo(choice->path).absoluteFilePath()));
}

// The way into the runner for the window's commands. Many callers pass lambdas that hold locals by
// reference, so run must be finished with command when it returns.
void TfMainInv::runCommand(const std::function<void()>& command) {
    mRunner->run(command);
}
