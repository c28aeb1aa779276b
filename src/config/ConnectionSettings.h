#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Where the company database is and where the replication server listens; gathered once, at
// the window's first activation, and kept by the window for its whole life.
struct ConnectionSettings {
    QString fConexion;         // connection name, from the replication client's ini file
    QString fEmpresa;          // company: the database file's name without ".FDB"
    QString sDB;               // database path handed to the connection
    QStringList lstConexiones; // connections listed in the registry
    QString fServidor;         // replication server host
    QString fPuerto;           // replication server port, as text
};

// The start of a database path: the named-pipe form for protocol 1, the TCP/IP form when a
// server is named, else the bare directory. Nothing is added between the parts and the
// company name that follows, so a directory without its closing separator runs into it.
QString ConnectionPrefix(int protocol, const QString& server, const QString& directory);

// What ProgramData.xml says of a connection: the file looked for, whether it exists, the
// connections it lists (names as matched) and the path it gives, when it lists this one.
struct ProgramDataFinding {
    QString fileName; // empty when there is no common application-data folder
    bool exists = false;
    QStringList names;
    std::optional<QString> sDB;
};
// Raises ZelmaError when the file exists but cannot be read or is not XML.
ProgramDataFinding FindInProgramData(const QString& conexion, const QString& empresa);

// What the registry says of a connection: whether the key of the connections opens, the
// connections it lists and the path it gives, when it lists this one.
struct RegistryFinding {
    QString keyPath; // below HKEY_LOCAL_MACHINE
    bool keyExists = false;
    QStringList names;
    std::optional<QString> sDB;
};
// Raises ZelmaError for a listed connection without an integer "Protocolo", or a registry
// that cannot be read.
RegistryFinding FindInRegistry(const QString& conexion, const QString& empresa);

// The source whose path counts: the registry's when it gives one, else ProgramData.xml's.
enum class PathSource { None, ProgramData, Registry };
PathSource WinningSource(const ProgramDataFinding& xml, const RegistryFinding& registry);

// Fills lstConexiones and sDB from fConexion and fEmpresa: ProgramData.xml first, then the
// registry, which wins when it lists the connection. A malformed ProgramData.xml or registry,
// or a listed connection without an integer "Protocolo", raises ZelmaError and leaves the
// settings as they were.
void ResolveDatabasePath(ConnectionSettings& settings);
