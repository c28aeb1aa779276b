#include "app/MainInv.h"
#include "app/QtTranslations.h"
#include "app/WidgetUserInterface.h"
#include "db/Database.h"
#include "platform/CrashTrace.h"
#include "platform/StopRequest.h"

#include <QApplication>
#include <QPixmap>
#include <QStringList>
#include <QTranslator>
#include <atomic>
#include <cstdio>

namespace {

// Shows the window until it is closed, or only long enough to save its picture.
int Run(const QString& screenshot) {
    std::unique_ptr<UserInterface> console;
    if (!screenshot.isEmpty())
        console = std::make_unique<ConsoleUserInterface>();
    TfMainInv fMainInv(console.get());
    fMainInv.show();
    fMainInv.activateWindow();
    if (screenshot.isEmpty())
        return QApplication::exec();

    QApplication::processEvents();
    fMainInv.FormActivate();
    QApplication::processEvents();
    if (!fMainInv.grab().save(screenshot)) {
        std::fprintf(stderr, "Could not write %s\n", qUtf8Printable(screenshot));
        return 1;
    }
    return 0;
}

// A stop request closes the window as its user would: a running command is cancelled (a send
// writes what went to its history first) and the program then ends by the request.
constexpr int kStopGraceMs = 5000;

// The application once it exists. A request that comes before finds no window to close, and
// main then shows none: one of the two always sees the other.
std::atomic<QCoreApplication*> application{nullptr};
std::atomic<bool> stopRequested{false};

void closeOnStopRequest() {
    stopRequested = true;
    if (QCoreApplication* app = application.load())
        QMetaObject::invokeMethod(
            app, [] { QApplication::closeAllWindows(); }, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char** argv) {
    // On Windows a crash leaves a dump for support and says where it went.
    InstallCrashTrace(CrashTraceFolder(), QStringLiteral("Zelma"), CrashNotice::Window);
    WindDownOnStopRequestOutsideDatabase(closeOnStopRequest, kStopGraceMs);
    QApplication app(argc, argv);
    application = &app;
    QApplication::setApplicationName(QStringLiteral("Zelma"));
    const std::unique_ptr<QTranslator> qtTexts = SpanishQtTexts(QApplication::applicationDirPath());
    if (qtTexts)
        QApplication::installTranslator(qtTexts.get());
    else
        std::fprintf(stderr, "Qt's Spanish texts are missing from %s/translations\n",
                     qUtf8Printable(QApplication::applicationDirPath()));

    // --screenshot FILE: show the window, save a picture of it and end; for machines without a
    // display, where no message box could be answered either.
    QString screenshot;
    const QStringList args = QApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--screenshot"));
    if (at >= 0 && at + 1 < args.size())
        screenshot = args.at(at + 1);

    const int code = stopRequested ? 0 : Run(screenshot);
    // After the window and its connections are gone.
    ShutDownDatabaseLibrary();
    if (const int stop = CloseStopRequests())
        EndByStopRequest(stop);
    return code;
}
