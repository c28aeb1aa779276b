#pragma once

#include "platform/PlatformSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>

// A workstation's connection sources as tests write them: the client's ini file,
// ProgramData.xml below the common application-data folder and a registry export, and the
// environment that points the platform settings at them.

// Writes a whole file, making its folder first.
inline void WriteTestFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The client's ini file naming a connection and a company.
inline QByteArray ClientIniText(const QString& conexion, const QString& empresa) {
    return QStringLiteral("[trelvo_cliente]\r\nconexion=%1\r\ndb_empresa=%2\r\n")
        .arg(conexion, empresa)
        .toUtf8();
}

// ProgramData.xml with these connection elements below
// ProgramData/LocalMachine/Software/Microsip/Conexiones.
inline QString ProgramDataXml(const QString& connections) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<ProgramData><LocalMachine><Software><Microsip>"
                          "<Conexiones>%1</Conexiones></Microsip></Software>"
                          "</LocalMachine></ProgramData>\n")
        .arg(connections);
}

inline QString XmlConnection(const QString& element, const QString& server,
                             const QString& directory, const QString& protocol) {
    return QStringLiteral("<%1><Nombre_del_servidor>%2</Nombre_del_servidor>"
                          "<Directorio_de_datos>%3</Directorio_de_datos>"
                          "<Protocolo>%4</Protocolo></%1>")
        .arg(element, server, directory, protocol);
}

// A registry export with these key sections below HKEY_LOCAL_MACHINE\SOFTWARE\Microsip\Conexiones.
inline QString RegistryExport(const QString& connections) {
    return QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones]\r\n\r\n") +
           connections;
}

inline QString RegConnection(const QString& name, int protocol, const QString& server,
                             const QString& directory) {
    auto escaped = [](QString text) {
        return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    };
    return QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\%1]\r\n"
                          "\"Protocolo\"=dword:%2\r\n"
                          "\"Nombre del servidor\"=\"%3\"\r\n"
                          "\"Directorio de datos\"=\"%4\"\r\n\r\n")
        .arg(name)
        .arg(uint(protocol), 8, 16, QChar(u'0'))
        .arg(escaped(server), escaped(directory));
}

// Points the platform settings at a common application-data folder and a registry export
// (none when empty), and back at the machine's own when it goes.
class PlatformSourcesScope {
public:
    PlatformSourcesScope() = default;
    ~PlatformSourcesScope() { clear(); }
    PlatformSourcesScope(const PlatformSourcesScope&) = delete;
    PlatformSourcesScope& operator=(const PlatformSourcesScope&) = delete;

    static void set(const QString& appData, const QString& registryFile = QString()) {
        qputenv("ZELMA_COMMON_APPDATA", appData.toUtf8());
        setRegistryFile(registryFile);
    }
    static void setRegistryFile(const QString& registryFile) {
        if (registryFile.isEmpty())
            qunsetenv("ZELMA_REGISTRY_FILE");
        else
            qputenv("ZELMA_REGISTRY_FILE", registryFile.toUtf8());
        PlatformSettings::reload();
    }
    static void clear() {
        qunsetenv("ZELMA_COMMON_APPDATA");
        qunsetenv("ZELMA_REGISTRY_FILE");
        PlatformSettings::reload();
    }
};
