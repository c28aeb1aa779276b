#include "db/Database.h"
#include "platform/StopRequest.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// One QApplication for the whole process; widgets and models need it, the rest does not mind.
int main(int argc, char** argv) {
    EndOnStopRequestOutsideDatabase();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's own settings and data (window layout, history of sent documents) go to a
    // folder of this run, never to the home of whoever runs the tests.
    QTemporaryDir home;
    if (home.isValid()) {
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Tests pin the number format and collation they depend on instead of the machine's.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Mexico));
    const int result = RUN_ALL_TESTS();
    ShutDownDatabaseLibrary();
    if (const int stop = CloseStopRequests())
        EndByStopRequest(stop);
    return result;
}
