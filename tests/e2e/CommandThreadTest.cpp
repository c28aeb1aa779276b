// Searches and sends run on a worker thread: the window keeps painting and takes no input but
// "Cancelar" meanwhile, and every box the command asks for is shown on the window's thread.
#include "BranchWorld.h"
#include "app/ComparisonModel.h"
#include "app/CrossThreadUserInterface.h"
#include "app/WindowThreadCalls.h"
#include "platform/Socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

namespace {

bool OnWindowThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Counts a widget's paint events.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The window's state as a box appears.
struct AtBox {
    QString caption;
    bool onWindowThread;
    bool commandRunning;
    bool pageTakesInput;
};

// A world with one document, pointed at a listener that accepts and never answers; the
// caller closes it.
void StartBeforeASilentServer(BranchWorld& w, SocketHandle& silent, int& port, int readTimeoutMs) {
    w.addBoth(Doc(QStringLiteral("Entrada"), QStringLiteral("1")));
    w.start();
    ASSERT_EQ(SocketListen("127.0.0.1", 0, silent, port), 0);
    w.ws().settings().fPuerto = QString::number(port);
    w.ws().link().readTimeoutMs = readTimeoutMs;
}

// Runs work on a thread of its own while the window's thread goes on with its events, until it
// ends (ten seconds at most).
void OnAWorkerBesideTheWindow(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
}

// The seam itself: a box asked for on another thread is shown on the window's thread while
// the asking thread waits for the answer, which it then gets.
TEST(CommandThread, BoxAskedOnAWorkerIsAnsweredOnTheWindowThread) {
    ScriptedUserInterface shown;
    shown.answers.push_back(ButtonId::Yes);
    QList<bool> shownOnWindowThread;
    shown.onBox = [&](const ScriptedUserInterface::Box&) {
        shownOnWindowThread << OnWindowThread();
    };
    WindowThreadCalls calls;
    CrossThreadUserInterface ui(calls, shown);
    std::atomic<int> answer{0};
    OnAWorkerBesideTheWindow([&] {
        answer = ShowMessageBox(ui, QStringLiteral("¿Desea enviar los documentos marcados?"),
                                QStringLiteral("Enviar inventarios"),
                                MessageFlags::YesNo | MessageFlags::IconQuestion |
                                    MessageFlags::DefaultButton2);
    });
    EXPECT_EQ(answer, ButtonId::Yes);
    EXPECT_EQ(shownOnWindowThread, QList<bool>{true});
    ASSERT_EQ(shown.boxes.size(), 1);
    EXPECT_EQ(shown.boxes[0].flags, MessageFlags::YesNo | MessageFlags::IconQuestion |
                                        MessageFlags::DefaultButton2 | MessageFlags::SystemModal);
    // The wait cursor went off before the box, on the window's thread too.
    EXPECT_EQ(shown.cursorChanges, QList<bool>{false});
}

// What a worker hands to the window's thread runs there in the order handed, progress that does
// not wait and boxes that do alike.
TEST(CommandThread, HandedCallsRunOnTheWindowThreadInTheirOrder) {
    ScriptedUserInterface shown;
    shown.answers.push_back(ButtonId::Yes);
    QStringList seen;
    QList<bool> onWindowThread;
    shown.onBox = [&](const ScriptedUserInterface::Box& box) {
        seen << box.text;
        onWindowThread << OnWindowThread();
    };
    class Panel : public ProgressSink {
    public:
        explicit Panel(QStringList& seen) : mSeen(seen) {}
        void showProgress(const QString& text, int) override {
            mSeen << text;
            onWindowThread << OnWindowThread();
        }
        void endProgress() override {
            mSeen << QStringLiteral("end");
            onWindowThread << OnWindowThread();
        }
        QList<bool> onWindowThread;

    private:
        QStringList& mSeen;
    } panel(seen);
    WindowThreadCalls calls;
    CrossThreadUserInterface ui(calls, shown);
    CrossThreadProgress progress(calls, panel);
    std::atomic<int> answer{-1};
    OnAWorkerBesideTheWindow([&] {
        progress.showProgress(QStringLiteral("uno"), 10);
        answer = ui.messageBox(QStringLiteral("dos"), QStringLiteral("Zelma"), 0);
        progress.showProgress(QStringLiteral("tres"), 50);
        progress.endProgress();
    });
    QCoreApplication::sendPostedEvents(&calls);
    EXPECT_EQ(answer, ButtonId::Yes);
    EXPECT_EQ(seen, QStringList({QStringLiteral("uno"), QStringLiteral("dos"),
                                 QStringLiteral("tres"), QStringLiteral("end")}));
    EXPECT_EQ(onWindowThread, QList<bool>{true});
    EXPECT_EQ(panel.onWindowThread, QList<bool>({true, true, true}));
}

// Through the window: a refused connection's box, asked by the search on its worker, and the
// send's confirmation are shown on the window's thread while the command runs, with the page
// taking no input.
TEST(CommandThread, WindowBoxesComeWhileTheCommandRuns) {
    BranchWorld w;
    w.addBoth(Doc(QStringLiteral("Entrada"), QStringLiteral("1")));
    w.start();
    QList<AtBox> seen;
    w.ui.onBox = [&](const ScriptedUserInterface::Box& box) {
        seen << AtBox{box.caption, OnWindowThread(), w.window->commandRunning(),
                      w.window->Panel1->isEnabled()};
    };
    w.ui.answers.push_back(ButtonId::No);
    w.window->bRepLocal->setEnabled(true);
    w.window->bRepLocal->click();
    // Nobody listens there: the connection's failure is told mid-command.
    SocketHandle listening = InvalidSocket;
    int port = 0;
    ASSERT_EQ(SocketListen("127.0.0.1", 0, listening, port), 0);
    SocketClose(listening);
    w.ws().settings().fPuerto = QString::number(port);
    w.search();
    w.ui.onBox = nullptr;
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].caption, QStringLiteral("Enviar inventarios"));
    EXPECT_EQ(seen[1].caption, QStringLiteral("Error de conexión"));
    for (const AtBox& box : seen) {
        EXPECT_TRUE(box.onWindowThread) << box.caption.toStdString();
        EXPECT_TRUE(box.commandRunning) << box.caption.toStdString();
        EXPECT_FALSE(box.pageTakesInput) << box.caption.toStdString();
    }
    EXPECT_FALSE(w.window->commandRunning());
    EXPECT_TRUE(w.window->Panel1->isEnabled());
}

// A server that keeps the window waiting (it never answers the handshake; the read gives up
// after its time-out): meanwhile the window's timers run, it repaints, "Cancelar" shows and
// the page is disabled. Before, the window froze for the whole wait.
TEST(CommandThread, WindowRepaintsWhileAServerAnswersSlowly) {
    BranchWorld w;
    SocketHandle silent = InvalidSocket;
    int port = 0;
    StartBeforeASilentServer(w, silent, port, 1500);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));

    PaintCounter paints(w.window->Label5);
    int ticks = 0;
    int paintsAsked = 0;
    bool cancelShown = false;
    bool pageDisabled = false;
    QStringList panelTexts;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (w.window->commandRunning()) {
            cancelShown = w.window->bCancelar->isVisible();
            pageDisabled = !w.window->Panel1->isEnabled();
            panelTexts << w.window->StatusPanels[0]->text();
            w.window->Label5->update();
            ++paintsAsked;
        }
    });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    w.search();
    const qint64 elapsed = clock.elapsed();
    timer.stop();
    SocketClose(silent);

    EXPECT_GE(elapsed, 1400);
    EXPECT_GE(ticks, 20) << "the window's thread went on while the server was waited for";
    EXPECT_GE(paintsAsked, 20);
    EXPECT_GE(paints.paints, 10);
    EXPECT_TRUE(cancelShown);
    EXPECT_TRUE(pageDisabled);
    // From its first moment the panel says what the search waits for, and for how long.
    const QString connecting = QStringLiteral("Conectando con 127.0.0.1:%1").arg(port);
    ASSERT_FALSE(panelTexts.isEmpty());
    EXPECT_EQ(panelTexts.first(), connecting + QStringLiteral(" (0 s)"));
    EXPECT_TRUE(panelTexts.contains(connecting + QStringLiteral(" (1 s)")))
        << panelTexts.join(u'|').toStdString();
    // The time-out is reported as before: the lost connection, then the handshake's reply
    // that never came.
    const QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error de conexión"));
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Desconectado: [10060]")));
    EXPECT_EQ(boxes[1].caption, QStringLiteral("Aviso del sistema"));
    EXPECT_EQ(boxes[1].text, QStringLiteral("Error"));
    EXPECT_FALSE(w.window->bCancelar->isVisible());
}

} // namespace

namespace {

// What the grid shows of its rows, colours and marks included, and whether its ticks take input.
struct GridPicture {
    bool enabled = false;
    QStringList cells; // text, background, tool tip, badge and tick of every cell
    bool ticksTakeInput = false;

    bool operator==(const GridPicture&) const = default;
};

GridPicture PictureOf(TfMainInv& window) {
    GridPicture picture;
    picture.enabled = window.cxGrid1->isEnabled();
    const QAbstractItemModel& grid = *window.cxGrid1->model();
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.columnCount(); ++c) {
            const QModelIndex at = grid.index(r, c);
            picture.cells << at.data().toString() + u'|' +
                                 at.data(Qt::BackgroundRole).value<QColor>().name() + u'|' +
                                 at.data(Qt::ToolTipRole).toString() + u'|' +
                                 QString::number(at.data(Qt::DecorationRole).isValid()) + u'|' +
                                 at.data(Qt::CheckStateRole).toString();
            picture.ticksTakeInput |= bool(grid.flags(at) & Qt::ItemIsUserCheckable);
        }
    return picture;
}

} // namespace

// While a command runs the grid shows what it showed before, colours, marks and badges
// included, and is not greyed out; only its ticks take no input. Looked at behind a box of a
// search (the server's refusal to connect) and behind the send's confirmation.
TEST(CommandThread, TheGridKeepsItsPictureWhileACommandRuns) {
    BranchWorld w;
    // A status difference, a repeated key and a document on one side only.
    w.branch->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("1"), {500}));
    w.server->addDocument(Doc(QStringLiteral("Compra"), QStringLiteral("1"), {500}, "S"));
    w.server->addDocument(Doc(QStringLiteral("Dup"), QStringLiteral("2"), {100}));
    w.server->addDocument(Doc(QStringLiteral("Dup"), QStringLiteral("2"), {100}));
    w.branch->addDocument(Doc(QStringLiteral("Solo"), QStringLiteral("3"), {100}));
    w.start();
    w.search();
    ASSERT_EQ(w.takeBoxes().size(), 1);
    const GridPicture before = PictureOf(*w.window);
    ASSERT_TRUE(before.enabled);
    ASSERT_TRUE(before.ticksTakeInput);
    ASSERT_EQ(before.cells.filter(QStringLiteral("Folio repetido")).size(), 1);

    QList<GridPicture> atBoxes;
    w.ui.onBox = [&](const ScriptedUserInterface::Box&) { atBoxes << PictureOf(*w.window); };
    w.ui.answers.push_back(ButtonId::No);
    w.window->bRepLocal->click();
    SocketHandle listening = InvalidSocket;
    int port = 0;
    ASSERT_EQ(SocketListen("127.0.0.1", 0, listening, port), 0);
    SocketClose(listening);
    const QString workingPort = w.ws().settings().fPuerto;
    w.ws().settings().fPuerto = QString::number(port);
    w.search();
    w.ui.onBox = nullptr;
    ASSERT_EQ(atBoxes.size(), 2);
    GridPicture whileBusy = before;
    whileBusy.ticksTakeInput = false;
    for (const GridPicture& seen : atBoxes) {
        EXPECT_TRUE(seen.enabled);
        EXPECT_FALSE(seen.ticksTakeInput);
        EXPECT_EQ(seen.cells, before.cells);
    }
    // Afterwards the ticks take input again.
    EXPECT_EQ(PictureOf(*w.window), before);
    w.ws().settings().fPuerto = workingPort;
}

// Closing the window while a search waits for a silent server stops the search at once and
// then closes the window, with no box of the stopped search.
TEST(CommandThread, ClosingTheWindowStopsTheCommandThenCloses) {
    BranchWorld w;
    SocketHandle silent = InvalidSocket;
    int port = 0;
    StartBeforeASilentServer(w, silent, port, 20000);
    bool closedWhileRunning = false;
    QTimer::singleShot(300, w.window.get(), [&] {
        closedWhileRunning = w.window->commandRunning();
        w.window->close();
    });
    QElapsedTimer clock;
    clock.start();
    w.search();
    SocketClose(silent);
    EXPECT_TRUE(closedWhileRunning);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(w.window->commandRunning());
    EXPECT_FALSE(w.window->isVisible());
    EXPECT_TRUE(w.takeBoxes().isEmpty());
}
