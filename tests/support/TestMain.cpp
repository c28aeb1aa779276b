#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// One QApplication for the whole process; widgets and models need it, the rest does not mind.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Tests pin the number format and collation they depend on instead of the machine's.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Mexico));
    return RUN_ALL_TESTS();
}
