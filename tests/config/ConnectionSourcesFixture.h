#pragma once

#include "platform/PlatformSettings.h"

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
        qputenv("ZELMA_COMMON_APPDATA", appData.toUtf8());
        qunsetenv("ZELMA_REGISTRY_FILE");
        PlatformSettings::reload();
    }
    void TearDown() override {
        qunsetenv("ZELMA_COMMON_APPDATA");
        qunsetenv("ZELMA_REGISTRY_FILE");
        PlatformSettings::reload();
    }

    QString xmlPath() const { return appData + QStringLiteral("/Microsip/ProgramData.xml"); }
    QString regPath() const { return dir.filePath(QStringLiteral("hklm.reg")); }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void writeXmlDocument(const QString& document) { write(xmlPath(), document.toUtf8()); }
    // The connection elements go below ProgramData/LocalMachine/Software/Microsip/Conexiones.
    void writeXml(const QString& connections) {
        writeXmlDocument(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                        "<ProgramData><LocalMachine><Software><Microsip>"
                                        "<Conexiones>%1</Conexiones></Microsip></Software>"
                                        "</LocalMachine></ProgramData>\n")
                             .arg(connections));
    }
    static QString xmlConnection(const QString& element, const QString& server,
                                 const QString& directory, const QString& protocol) {
        return QStringLiteral("<%1><Nombre_del_servidor>%2</Nombre_del_servidor>"
                              "<Directorio_de_datos>%3</Directorio_de_datos>"
                              "<Protocolo>%4</Protocolo></%1>")
            .arg(element, server, directory, protocol);
    }

    // Key sections below HKEY_LOCAL_MACHINE\SOFTWARE\Microsip\Conexiones.
    void writeReg(const QString& connections) {
        const QString text =
            QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones]\r\n\r\n") +
            connections;
        write(regPath(), text.toUtf8());
        qputenv("ZELMA_REGISTRY_FILE", regPath().toUtf8());
        PlatformSettings::reload();
    }
    static QString regConnection(const QString& name, int protocol, const QString& server,
                                 const QString& directory) {
        auto escaped = [](QString text) {
            return text.replace(u'\\', QStringLiteral("\\\\"))
                .replace(u'"', QStringLiteral("\\\""));
        };
        return QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\%1]\r\n"
                              "\"Protocolo\"=dword:%2\r\n"
                              "\"Nombre del servidor\"=\"%3\"\r\n"
                              "\"Directorio de datos\"=\"%4\"\r\n\r\n")
            .arg(name)
            .arg(uint(protocol), 8, 16, QChar(u'0'))
            .arg(escaped(server), escaped(directory));
    }

    QTemporaryDir dir;
    QString appData;
};
