/*
 * Runs real searches and exports through the window and the command line, and checks what a user
 * would see of them. The progress tests give both sides a few hundred documents, set the report
 * interval to zero and observe the texts through a recording sink, a paint filter or the CLI's
 * error stream. The export tests replace the file chooser with a lambda that returns a shared
 * variable, so each step sets that variable before it triggers the action. In each test the
 * documents are added before start(), and the search follows it.
 */
#include "BranchWorld.h"

#include "app/ComparisonModel.h"
#include "app/StatusProgress.h"
#include "cli/ZelmaCli.h"
#include "recon/Search.h"
#include "support/RecordingProgress.h"
#include "support/SmallDisk.h"
#include "support/Workbook.h"
#include <QLabel>

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Paints of a widget, with the text it showed then: what a person would have seen.
class PaintRecorder : public QObject {
public:
    // The filter is in place from construction on. Qt drops it when this object is destroyed, so a
    // recorder on the stack may go before its label.
    explicit PaintRecorder(QLabel* label) : mLabel(label) { label->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // A filter runs before the label handles the event, so the text noted is the one about to
        // be drawn.
        if (event->type() == QEvent::Paint)
            painted << mLabel->text();
        // Returning false lets the paint go on to the label; true would swallow it and the panel
        // would never be redrawn.
        return false;
    }
    // One entry for each paint event, in order, so the same text can appear several times.
    QStringList painted;

private:
    QLabel* mLabel;
};

// The count in a progress text ("Leyendo la sucursal: 1,024 docs" -> 1024), or the percentage.
int countIn(const QString& text) {
    // Joining the digits drops the thousands separator, but it would also run two numbers
    // together, so this suits only texts that hold a single number.
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits += c;
    // A text without digits leaves an empty string, for which toInt() gives 0.
    return digits.toInt();
}

// A branch and a server with a few hundred documents, mostly alike, served in small blocks,
// so that every stage of the search takes many steps.
void fillWorld(BranchWorld& w) {
    // Both sides generate from the same options, so most rows match. The 400 is the branch total
    // that the tests below look for.
    const GeneratorOptions both{11, 400, QDate(2024, 5, 1), QDate(2024, 5, 31)};
    w.branch->generate(both);
    w.server->generate(both);
    // These go to the server only, so its total is not taken to be 400: the tests read it from
    // counts().
    w.server->generate({12, 30, QDate(2024, 5, 1), QDate(2024, 5, 31)});
    // With blocks of 50 rows, the 400 common documents alone need 8 blocks, which is the least
    // number of receiving reports expected below.
    w.start(50);
}

} // namespace

TEST(SearchProgress, EveryStageIsReportedInOrderAndThePanelEndsWithTheCounts) {
    BranchWorld w;
    fillWorld(w);
    RecordingProgress recorder;
    // The recorder is declared after the world and so destroyed before it; the sink has to be
    // taken off again after the search, or a dangling pointer would stay behind.
    w.ws().progress().setSink(&recorder);
    // With no minimum time between reports, the exact counts looked for below do not depend on the
    // speed of the machine.
    w.ws().progress().setInterval(std::chrono::milliseconds(0));
    w.search();
    w.ws().progress().setSink(nullptr);

    // A single box means that the search reached its summary and reported nothing else. value(0)
    // gives an empty box when there is none, so building the message cannot fail.
    ASSERT_EQ(w.ui.boxes.size(), 1) << w.ui.boxes.value(0).text.toStdString();
    EXPECT_EQ(recorder.ends, 1);
    // Before any row: the connection, then the server's answer, waited for.
    EXPECT_EQ(recorder.waits,
              (QStringList{QStringLiteral("Conectando con 127.0.0.1:") + w.ws().settings().fPuerto,
                           QStringLiteral("Esperando al servidor")}));
    // Stage by stage, never back: receiving, reading, comparing.
    const QStringList stages = {QStringLiteral("Recibiendo del servidor: "),
                                QStringLiteral("Leyendo la sucursal: "),
                                QStringLiteral("Comparando: ")};
    int stage = 0;
    // Below any count, so that the first report of a stage passes even when it says 0.
    int last = -1;
    std::array<int, 3> seen{};
    for (qsizetype i = 0; i < recorder.texts.size(); ++i) {
        const QString& text = recorder.texts[i];
        SCOPED_TRACE(text.toStdString());
        // A text with another label moves on to a later stage, and the index never comes down. A
        // late "Recibiendo" text during stage 1 therefore matches neither 1 nor 2, runs the index
        // to 3 and fails the assertion. A stage left out altogether is caught by the minimum
        // counts after the loop.
        while (stage < 3 && !text.startsWith(stages[stage])) {
            ++stage;
            // Each stage counts from its own start, so the rule that counts never fall holds only
            // within one stage.
            last = -1;
        }
        ASSERT_LT(stage, 3) << "out of order";
        ++seen[std::size_t(stage)];
        const int count = countIn(text);
        EXPECT_GE(count, last);
        last = count;
        // The last stage reports a percentage, so countIn() reads 42 from "Comparando: 42 %", and
        // the number handed to the sink has to be the same.
        if (stage == 2) {
            EXPECT_TRUE(text.endsWith(QStringLiteral(" %")));
            EXPECT_EQ(recorder.percents[i], count);
            EXPECT_LE(count, 100);
        } else {
            EXPECT_TRUE(text.endsWith(QStringLiteral(" docs")));
            EXPECT_EQ(recorder.percents[i], -1); // no total known
        }
    }
    // Blocks of 50 rows from the server; the branch's rows and the comparison's steps by 64.
    EXPECT_GE(seen[0], 8);
    // 400 rows pass 64, 128, 192, 256, 320 and 384, six full steps, so five leaves some room.
    EXPECT_GE(seen[1], 5);
    EXPECT_GE(seen[2], 10);
    // 256 is 4 × 64, so this exact text comes up only if the reports fall on multiples of 64.
    EXPECT_TRUE(recorder.texts.contains(QStringLiteral("Leyendo la sucursal: 256 docs")));
    EXPECT_TRUE(recorder.texts.contains(
        QStringLiteral("Recibiendo del servidor: %1 docs").arg(w.ws().counts().serverTotal)));

    // The panel ends with the search's own text.
    const QString final =
        QStringLiteral("400 docs suc - %1 en el server").arg(w.ws().counts().serverTotal);
    // Checked in the workspace and in the widget, since a text could reach the first and not the
    // second.
    EXPECT_EQ(w.ws().status().text(0), final);
    EXPECT_EQ(w.window->StatusPanels[0]->text(), final);
}

TEST(SearchProgress, TheWindowPaintsEachReportAtOnceAndHidesTheBarAtTheEnd) {
    BranchWorld w;
    fillWorld(w);
    w.ws().progress().setInterval(std::chrono::milliseconds(0));
    // A window on screen; the command itself never lets the event loop run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    QLabel* panel = w.window->StatusPanels[0];
    // Installed once the window is exposed, so the paints that first put it on screen are not
    // taken for progress.
    PaintRecorder paints(panel);
    QProgressBar* bar = w.window->statusProgress->bar();
    QList<int> barValues;
    // The box comes after the end: the panel then reads its own text and the bar is gone.
    QString panelAtSummary;
    // Starts as true so that the check at the end fails if no box ever opens.
    bool barAtSummary = true;
    // Called while the box is up, inside search(), which is the only moment to see the panel and
    // the bar as the user has them behind the summary.
    w.ui.onBox = [&](const ScriptedUserInterface::Box&) {
        panelAtSummary = panel->text();
        barAtSummary = bar->isVisible();
    };
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { barValues << v; });
    w.search();

    // Painted while the command held the event loop: only a direct repaint does that.
    EXPECT_TRUE(std::any_of(paints.painted.cbegin(), paints.painted.cend(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Recibiendo del servidor: "));
    })) << paints.painted.join(u'|').toStdString();
    EXPECT_TRUE(std::any_of(paints.painted.cbegin(), paints.painted.cend(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Comparando: "));
    }));
    // An empty list counts as sorted, so the next check would prove nothing without this one.
    EXPECT_FALSE(barValues.isEmpty());
    EXPECT_TRUE(std::is_sorted(barValues.cbegin(), barValues.cend()));
    EXPECT_EQ(panelAtSummary, w.ws().status().text(0));
    EXPECT_TRUE(panelAtSummary.endsWith(QStringLiteral(" en el server")));
    EXPECT_FALSE(barAtSummary);
}

TEST(SearchProgress, TheCommandLineDrawsOneLineOnATerminalOnly) {
    BranchWorld w;
    fillWorld(w);
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        ZelmaCli cli(w.folder.path(), outStream, errStream, [] { return QDate(2024, 5, 20); });
        cli.showProgress(terminal, std::chrono::milliseconds(0));
        const ExitCode code = cli.run({QStringLiteral("search"), QStringLiteral("--from"),
                                       QStringLiteral("2024-05-01"), QStringLiteral("--to"),
                                       QStringLiteral("2024-05-31")});
        EXPECT_EQ(code, ExitCode::Ok) << err.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Total de docs en la sucursal: 400")));
        if (!terminal) {
            // With the stream redirected nothing at all may be written, not even a carriage return
            // or the blanks that wipe the line.
            EXPECT_EQ(err, QString());
            // The checks below index the last two redraws, which do not exist when nothing was
            // drawn.
            continue;
        }
        // One line written over and over, never a new line, wiped at the end.
        EXPECT_FALSE(err.contains(u'\n'));
        EXPECT_TRUE(err.startsWith(QStringLiteral("\rConectando con 127.0.0.1:")));
        EXPECT_TRUE(err.contains(QStringLiteral("\rEsperando al servidor")));
        EXPECT_TRUE(err.contains(QStringLiteral("\rRecibiendo del servidor: ")));
        EXPECT_TRUE(err.contains(QStringLiteral("\rLeyendo la sucursal: ")));
        EXPECT_TRUE(err.contains(QStringLiteral("\rComparando: ")));
        // Each redraw begins with a carriage return, so splitting there gives one entry per
        // redraw. The empty piece before the first one is skipped.
        const QStringList lines = err.split(u'\r', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.last().trimmed(), QString());
        // A last text such as "Comparando: 100 %" has 17 characters and needs 17 blanks; with
        // fewer its tail would stay on the screen.
        EXPECT_EQ(lines.last().size(), lines[lines.size() - 2].size()); // covers the last text
    }
}

TEST(Export, TheShownRowsGoToTheChosenFileAsWorkbookOrCsv) {
    BranchWorld w;
    // Compra/1 is alike on both sides and never shows. Compra/2 differs in the extra "S", Compra/3
    // by one in its amount, and Salida/10 and Salida/11 are on one side each: four differences,
    // one of them only in amounts.
    w.addBoth(Doc(QStringLiteral("Compra"), QStringLiteral("1")));
    w.branch->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("2"), {500}));
    w.server->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("2"), {500}, "S"));
    w.branch->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("3"), {123456}));
    w.server->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("3"), {123457}));
    w.branch->addDocument(Doc(QStringLiteral("Salida"), QStringLiteral("10"), {100}));
    w.server->addDocument(Doc(QStringLiteral("Salida"), QStringLiteral("11"), {100}));
    w.start();
    w.search();
    // takeBoxes() also empties the list, so the later counts see only the boxes opened since.
    ASSERT_EQ(w.takeBoxes().size(), 1);

    QTemporaryDir folder;
    // Empty stands for a cancelled dialog. The lambda below captures it by reference, so whatever
    // it holds when the action fires is the answer.
    std::optional<ExportChoice> chosen;
    int asked = 0;
    w.window->setExportFileChooser([&] {
        ++asked;
        return chosen;
    });
    QAction* exportar = w.window->PopupMenu->findChild<QAction*>(QStringLiteral("Exportar1"));
    ASSERT_TRUE(exportar);

    // Cancelled: nothing is written, nothing is said.
    exportar->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());

    // Ctrl+E, with the amount differences shown too: the workbook holds what the grid shows,
    // in its order.
    w.window->chCostos->click();
    const QString bookPath = folder.filePath(QStringLiteral("inventarios.xlsx"));
    chosen = ExportChoice{bookPath, ExportFormat::Workbook};
    w.window->activateWindow();
    // Qt delivers a window's shortcuts only while that window is active, so Ctrl+E sent earlier
    // could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    QTest::keyClick(w.window->cxGrid1, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(w.takeBoxes().size(), 0);
    const QJsonObject book = ReadWorkbook(bookPath);
    const QJsonObject rows = WorkbookSheet(book, QStringLiteral("Diferencias"));
    QAbstractItemModel* grid = w.window->cxGrid1->model();
    ASSERT_EQ(grid->rowCount(), 4);
    // Two rows stand above the data, so four grid rows end at sheet row 6 and grid row 0 is sheet
    // row 3.
    EXPECT_EQ(rows.value(u"maxRow").toInt(), 2 + grid->rowCount());
    for (int r = 0; r < grid->rowCount(); ++r) {
        SCOPED_TRACE(r);
        const QString excelRow = QString::number(r + 3);
        EXPECT_EQ(WorkbookCell(rows, u'C' + excelRow).value(u"value").toString(),
                  grid->index(r, int(Column::Concepto)).data().toString());
        EXPECT_EQ(WorkbookCell(rows, u'D' + excelRow).value(u"value").toString(),
                  grid->index(r, int(Column::Folio)).data().toString());
        EXPECT_EQ(WorkbookCell(rows, u'E' + excelRow).value(u"value").toString(),
                  grid->index(r, int(Column::FF)).data().toString());
    }
    const QJsonObject resumen = WorkbookSheet(book, QStringLiteral("Resumen"));
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B3")).value(u"value").toString(), u"7");
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B4")).value(u"value").toString(),
              QStringLiteral("127.0.0.1:%1").arg(w.peer->port()));
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B7")).value(u"value").toInt(),
              w.ws().counts().branchDifferent);
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B8")).value(u"value").toInt(),
              w.ws().counts().serverDifferent);
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B9")).value(u"value").toInt(), 4);
    EXPECT_EQ(WorkbookCell(resumen, QStringLiteral("B10")).value(u"value").toInt(), 4);

    // CSV at three decimals, from the popup menu.
    w.window->vDecimales->setValue(3);
    const QString csvPath = folder.filePath(QStringLiteral("inventarios.csv"));
    chosen = ExportChoice{csvPath, ExportFormat::Csv};
    exportar->trigger();
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"));
    // The header, four rows and the empty piece that split() leaves after the final line end.
    ASSERT_EQ(lines.size(), 1 + 4 + 1) << lines.join(u'|').toStdString();
    // contains() on a list compares whole lines. The amounts are in hundredths, so 123456 is
    // 1234.56, written as 1234.560 at three decimals.
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "2,E,Compra,3,Costo,1,2024-05-10,N,Almacén general,1,1234.560,0,,N,Almacén general,1,"
        "1234.570")))
        << lines.join(u'\n').toStdString();

    // A file that cannot be written is said so, and the window stays as it was.
    chosen = ExportChoice{QStringLiteral("/nonexistent-folder/x.csv"), ExportFormat::Csv};
    exportar->trigger();
    const QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.startsWith(
        QStringLiteral("No se pudo escribir el archivo /nonexistent-folder/x.csv")));
    // The mask leaves only the bits that hold the icon, so other flags of the box do not matter
    // here.
    EXPECT_EQ(boxes[0].flags & 0xF0, MessageFlags::IconError);
    EXPECT_EQ(grid->rowCount(), 4);
}

// "Exportar..." waits for a search; after an export the status bar says where the file went,
// and an export that cannot be written leaves the old file and says why.
TEST(Export, WaitsForASearchAndTellsWhereTheFileWent) {
    ZELMA_SMALL_DISK(disk, 128);
    BranchWorld w;
    w.branch->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("=1+2"), {500}));
    w.start();
    QAction* exportar = w.window->Exportar1;
    ASSERT_TRUE(exportar);
    std::optional<ExportChoice> chosen;
    int asked = 0;
    w.window->setExportFileChooser([&] {
        ++asked;
        return chosen;
    });
    EXPECT_FALSE(exportar->isEnabled());
    // Qt ignores trigger() on a disabled action, so the chooser must not be asked.
    exportar->trigger();
    EXPECT_EQ(asked, 0);

    w.search();
    ASSERT_EQ(w.takeBoxes().size(), 1);
    EXPECT_TRUE(exportar->isEnabled());
    const QString csvPath = disk.filePath(QStringLiteral("informe.csv"));
    chosen = ExportChoice{csvPath, ExportFormat::Csv};
    exportar->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.takeBoxes().size(), 0);
    EXPECT_EQ(w.window->ExportStatus->text(), QStringLiteral("Exportado a ") + csvPath);
    // The window's CSV is for a person: the mark, and the folio that reads as a formula
    // disarmed.
    const QByteArray written = FileBytes(csvPath);
    // EF BB BF is the UTF-8 byte order mark. The last escape ends at '#' because that is no
    // hexadecimal digit.
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF#,")) << written.toStdString();
    EXPECT_TRUE(written.contains(",Compra,'=1+2,")) << written.toStdString();

    const QString bookPath = disk.filePath(QStringLiteral("informe.xlsx"));
    // The old book has to be written before the disk is filled, while there is still room for it.
    // The old CSV is the one exported above.
    PutFile(bookPath, "el libro anterior");
    disk.fill();
    for (const ExportChoice& choice : {ExportChoice{bookPath, ExportFormat::Workbook},
                                       ExportChoice{csvPath, ExportFormat::Csv}}) {
        SCOPED_TRACE(choice.path.toStdString());
        const QByteArray before = FileBytes(choice.path);
        chosen = choice;
        exportar->trigger();
        const QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, QStringLiteral("No se pudo escribir el archivo ") + choice.path +
                                     QStringLiteral(": no queda espacio en el disco"));
        EXPECT_EQ(FileBytes(choice.path), before);
        // The path of the earlier export must not stay in the status bar beside a failed one.
        EXPECT_EQ(w.window->ExportStatus->text(), QString());
    }
    // Only the two targets may remain: a partly written temporary file would show up here. Sorted,
    // so that the listing order does not matter.
    QStringList left = disk.leftovers();
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("informe.csv"), QStringLiteral("informe.xlsx")}));
}

// zelma-cli's CSV keeps a concept's control characters for a program, and shows none of them
// to a person at a terminal.
TEST(Export, TheCommandLinesCsvIsFilteredOnlyOnATerminal) {
    BranchWorld w;
    // ESC ]0; up to BEL is the sequence that sets a terminal's title. On a terminal each of the
    // two control characters becomes one space, hence the two spaces before "y" in the text
    // expected below.
    const QString conceptText = QStringLiteral("Compra\x1b]0;titulo\x07 y =1+2");
    w.branch->addDocument(Doc(conceptText, QStringLiteral("1"), {500}));
    w.start();
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        ZelmaCli cli(w.folder.path(), outStream, errStream, [] { return QDate(2024, 5, 20); });
        cli.setOutputIsTerminal(terminal);
        const ExitCode code =
            cli.run({QStringLiteral("search"), QStringLiteral("--format"), QStringLiteral("csv"),
                     QStringLiteral("--from"), QStringLiteral("2024-05-01"), QStringLiteral("--to"),
                     QStringLiteral("2024-05-31")});
        EXPECT_EQ(code, ExitCode::Ok) << err.toStdString();
        if (terminal) {
            EXPECT_TRUE(out.contains(QStringLiteral(",Compra ]0;titulo  y =1+2,1,")))
                << out.toStdString();
            // Checks both streams character by character. A carriage return fails too, so on a
            // terminal the lines end in a bare newline, while the redirected CSV ends in both.
            for (const QChar c : out + err)
                EXPECT_TRUE(c == u'\n' || c.unicode() >= 0x20) << int(c.unicode());
        } else {
            EXPECT_TRUE(out.contains(u',' + conceptText + QStringLiteral(",1,")))
                << out.toStdString();
            EXPECT_TRUE(out.endsWith(QStringLiteral("\r\n")));
        }
    }
}
