// Searches and sends run on a worker thread: the window keeps painting and takes no input but
// "Cancelar" meanwhile, and every box the command asks for is shown on the window's thread.
#include "BranchWorld.h"
#include "app/CrossThreadUserInterface.h"
#include "platform/Socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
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

// The seam itself: a box asked for on another thread is shown on the window's thread while
// the asking thread waits for the answer, which it then gets.
TEST(CommandThread, BoxAskedOnAWorkerIsAnsweredOnTheWindowThread) {
    ScriptedUserInterface shown;
    shown.answers.push_back(ButtonId::Yes);
    QList<bool> shownOnWindowThread;
    shown.onBox = [&](const ScriptedUserInterface::Box&) {
        shownOnWindowThread << OnWindowThread();
    };
    QObject context;
    CrossThreadUserInterface ui(&context, shown);
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = ShowMessageBox(ui, QStringLiteral("¿Desea enviar los documentos marcados?"),
                                QStringLiteral("Enviar inventarios"),
                                MessageFlags::YesNo | MessageFlags::IconQuestion |
                                    MessageFlags::DefaultButton2);
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(answer, ButtonId::Yes);
    EXPECT_EQ(shownOnWindowThread, QList<bool>{true});
    ASSERT_EQ(shown.boxes.size(), 1);
    EXPECT_EQ(shown.boxes[0].flags, MessageFlags::YesNo | MessageFlags::IconQuestion |
                                        MessageFlags::DefaultButton2 | MessageFlags::SystemModal);
    // The wait cursor went off before the box, on the window's thread too.
    EXPECT_EQ(shown.cursorChanges, QList<bool>{false});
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
                      w.window->PageControl1->isEnabled()};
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
    EXPECT_TRUE(w.window->PageControl1->isEnabled());
}

// A server that keeps the window waiting (it never answers the handshake; the read gives up
// after its time-out): meanwhile the window's timers run, it repaints, "Cancelar" shows and
// the page is disabled. Before, the window froze for the whole wait.
TEST(CommandThread, WindowRepaintsWhileAServerAnswersSlowly) {
    BranchWorld w;
    w.addBoth(Doc(QStringLiteral("Entrada"), QStringLiteral("1")));
    w.start();
    SocketHandle silent = InvalidSocket;
    int port = 0;
    ASSERT_EQ(SocketListen("127.0.0.1", 0, silent, port), 0);
    w.ws().settings().fPuerto = QString::number(port);
    w.ws().link().readTimeoutMs = 1500;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));

    PaintCounter paints(w.window->Label5);
    int ticks = 0;
    int paintsAsked = 0;
    bool cancelShown = false;
    bool pageDisabled = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (w.window->commandRunning()) {
            cancelShown = w.window->bCancelar->isVisible();
            pageDisabled = !w.window->PageControl1->isEnabled();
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
