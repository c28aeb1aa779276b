/*
 * Drives the support entries of a real workstation window: the connection check with its dialog,
 * and the guide opened by F1. The fixture starts a replication server on the workstation's server
 * copy, and each test points the workstation at a port before opening its window. Two tests use
 * that server's port; the cancelling test uses a bare listening socket instead. Results arrive
 * through the event loop, so the tests wait on conditions and signals while the window keeps
 * working.
 */
#include "app/SupportEntries.h"
#include "PeerConfig.h"
#include "ReplicationServer.h"
#include "app/ConnectionCheckDialog.h"
#include "app/GuideWindow.h"
#include "platform/Socket.h"
#include "support/BranchWorkstation.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The workstation and the peer's branch entry both get this value, so the handshake is admitted;
// the dialog's text is later searched for it.
const QString kSecret = u"secreto-de-la-ventana"_s;

// Waits, the window's events going on, until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QTest::qWait(10);
    // Asked once more after the loop, so a condition that came true during the last wait still
    // counts. The condition may run many times and must have no side effects.
    return condition();
}

// The window of a workstation whose server copy the real peer serves on loopback.
class SupportEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        station.server->close();
        PeerConfig config;
        // Port 0 lets the system pick a free one; tests read the real number from peer->port()
        // once the peer has started.
        config.port = 0;
        config.idleTimeoutMs = 20000;
        config.pingIntervalMs = 0;
        config.requestsDatabase = station.requestsPath();
        config.branches.push_back(
            {QString::number(BranchWorkstation::kBranchId), station.serverPath(), kSecret, u'.'});
        peer = std::make_unique<ReplicationServer>(config, [](const QString&) {});
        peer->start();
    }
    void TearDown() override {
        // The window goes first, while the peer it talks to is still running. Left to the members'
        // destruction, the peer would go before the station.
        station.window.reset();
        peer->stop();
    }

    BranchWorkstation station{kSecret};
    std::unique_ptr<ReplicationServer> peer;
};

TEST_F(SupportEntriesTest, TheCheckFillsItsDialogOffTheWindowsThreadAndCopiesTheText) {
    station.pointAt(peer->port());
    station.openWindow(20000);
    SupportEntries* support = station.window->support();
    ASSERT_NE(support, nullptr);
    // Reachable from the grid's popup menu and from "Ayuda" in the status bar.
    EXPECT_TRUE(station.window->PopupMenu->actions().contains(support->ComprobarConexion));
    EXPECT_TRUE(station.window->PopupMenu->actions().contains(support->GuiaDeUso));
    EXPECT_EQ(support->bAyuda->menu()->actions(),
              (QList<QAction*>{support->ComprobarConexion, support->GuiaDeUso}));
    EXPECT_EQ(station.window->statusBar()->findChild<QToolButton*>(u"bAyuda"_s), support->bAyuda);

    std::unique_ptr<ConnectionCheckDialog> dialog(support->openConnectionCheck());
    dialog->show();
    // In place before WaitFor first turns the event loop, so an end delivered through that loop is
    // recorded.
    QSignalSpy ended(dialog.get(), &ConnectionCheckDialog::walkEnded);
    EXPECT_EQ(dialog->bCancelar->text(), u"Cancelar"_s);
    // The window's thread keeps turning while the walk runs: a timer of its own fires.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    ASSERT_TRUE(WaitFor([&] { return !ended.isEmpty(); }));
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(dialog->outcome(), FailureKind::None) << dialog->text().toStdString();
    EXPECT_EQ(dialog->Texto->toPlainText().trimmed(), dialog->text().trimmed());
    EXPECT_TRUE(dialog->text().contains(u"[bien]  Saludo: admitido\nFIN\n"_s));
    // One button serves both stages: it cancels while the walk runs and closes the dialog
    // afterwards.
    EXPECT_EQ(dialog->bCancelar->text(), u"Cerrar"_s);
    EXPECT_FALSE(dialog->text().contains(kSecret));

    dialog->bCopiar->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dialog->text());
    // The window's own connection is untouched.
    EXPECT_TRUE(station.ws().db().fbDatabase.connected());
    dialog->bCancelar->click();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(SupportEntriesTest, CancelStopsAWalkThatWaitsForTheServer) {
    // A server that takes the connection and never answers the handshake.
    SocketHandle silent = InvalidSocket;
    int port = 0;
    // The system completes incoming connections for a listening socket by itself, so with no
    // accept call the TCP step succeeds and the handshake then waits.
    ASSERT_EQ(SocketListen("127.0.0.1", 0, silent, port), 0);
    station.pointAt(port);
    station.openWindow(20000);
    std::unique_ptr<ConnectionCheckDialog> dialog(station.window->support()->openConnectionCheck());
    dialog->show();
    QSignalSpy ended(dialog.get(), &ConnectionCheckDialog::walkEnded);
    // Cancelling only after this line appears makes the click land in the handshake, not in an
    // earlier step.
    ASSERT_TRUE(WaitFor([&] { return dialog->text().contains(u"Conexión TCP a"_s); }))
        << dialog->text().toStdString();
    EXPECT_TRUE(ended.isEmpty());
    QElapsedTimer timer;
    timer.start();
    dialog->bCancelar->click();
    EXPECT_FALSE(dialog->bCancelar->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !ended.isEmpty(); }, 5000));
    // An end after 4000 ms would pass the 5000 ms wait but fail here, and the remaining checks
    // would still run.
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(dialog->outcome(), FailureKind::Unexpected);
    EXPECT_TRUE(dialog->text().contains(u"[omitido] Saludo: se canceló\nFIN\n"_s))
        << dialog->text().toStdString();
    EXPECT_EQ(dialog->Estado->text(), u"La comprobación se canceló."_s);
    // Kept open until now, because closing it earlier could end the walk by a lost connection
    // instead of by the cancel.
    SocketClose(silent);
}

TEST_F(SupportEntriesTest, F1OpensTheGuideWithItsPicturesFromInsideTheProgram) {
    station.pointAt(peer->port());
    station.openWindow(20000);
    station.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(station.window.get()));
    QTest::keyClick(station.window.get(), Qt::Key_F1);
    auto* guide = station.window->findChild<GuideWindow*>();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    const QTextDocument* document = guide->Guia->document();
    EXPECT_TRUE(document->toPlainText().startsWith(u"Guía para el personal de sucursal"_s));
    EXPECT_TRUE(document->toPlainText().contains(u"Comprobar la conexión"_s));
    // Every picture the guide names is in the program.
    int pictures = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // A picture sits in the text as a fragment whose character format is an image format;
            // for ordinary text the conversion gives an invalid one.
            const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
            if (!image.isValid())
                continue;
            ++pictures;
            const QVariant loaded =
                guide->Guia->loadResource(QTextDocument::ImageResource, QUrl(image.name()));
            // The resource may come as a ready image or as the file's raw bytes, so a null image
            // gets a second try from the bytes.
            QImage picture = qvariant_cast<QImage>(loaded);
            if (picture.isNull())
                picture.loadFromData(loaded.toByteArray());
            EXPECT_FALSE(picture.isNull()) << image.name().toStdString();
        }
    // Without a minimum, a guide with no pictures would pass, since the loop would have checked
    // nothing.
    EXPECT_GE(pictures, 10);
    // A second F1 shows the same window again.
    QTest::keyClick(station.window.get(), Qt::Key_F1);
    // findChildren also counts hidden windows, so a second guide would make this 2 even if the
    // first had been hidden.
    EXPECT_EQ(station.window->findChildren<GuideWindow*>().size(), 1);
}

} // namespace
