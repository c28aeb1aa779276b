#pragma once

#include "support/ConnectionSources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A workstation's Microsip connection sources in a temporary folder: ProgramData.xml below
// the common application-data folder and a registry export, both named through the
// platform settings.
class ConnectionSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        appData = dir.filePath(QStringLiteral("ProgramData"));
        ASSERT_TRUE(QDir().mkpath(appData + QStringLiteral("/Microsip")));
        PlatformSourcesScope::set(appData);
    }
    void TearDown() override { PlatformSourcesScope::clear(); }

    QString xmlPath() const { return appData + QStringLiteral("/Microsip/ProgramData.xml"); }
    QString regPath() const { return dir.filePath(QStringLiteral("hklm.reg")); }

    static void write(const QString& path, const QByteArray& bytes) { WriteTestFile(path, bytes); }
    void writeXmlDocument(const QString& document) { write(xmlPath(), document.toUtf8()); }
    void writeXml(const QString& connections) { writeXmlDocument(ProgramDataXml(connections)); }
    void writeReg(const QString& connections) {
        write(regPath(), RegistryExport(connections).toUtf8());
        PlatformSourcesScope::setRegistryFile(regPath());
    }
    void dropRegistry() { PlatformSourcesScope::setRegistryFile(QString()); }
    // Neither source, as before a case writes its own.
    void clearSources() {
        QFile::remove(xmlPath());
        dropRegistry();
    }

    QTemporaryDir dir;
    QString appData;
};
