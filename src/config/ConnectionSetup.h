#pragma once

#include "config/ConnectionSettings.h"

#include <QString>

class Cancellation;
class CompanyDatabase;
class StatusBarModel;
class UserInterface;

// Status panels written by the setup.
constexpr int kServerPanel = 1;
constexpr int kConnectionPanel = 2;

// fConexion and fEmpresa from the ini file; a missing file or key reads as empty.
void ReadClientIni(ConnectionSettings& settings, const QString& iniPath);

// fServidor and fPuerto from the settings tree of the connected database; the port is "4445"
// when the tree has none.
void ReadServerSettings(ConnectionSettings& settings, CompanyDatabase& db);

// The first-activation setup: reads "TrelvoCliente.ini" where ClientIniPath finds it for
// programFolder, resolves and opens the company database and shows the database and the
// server in the status panels. A failed connection has already been reported by
// ConnectDatabase; the setup then stops, leaving the panels and the server settings as they
// were. Errors in reading the connection sources are raised to the caller.
void SetupConnections(ConnectionSettings& settings, const QString& programFolder,
                      CompanyDatabase& db, StatusBarModel& status, UserInterface& ui);

// Before a command: when the database has said the attachment itself is gone, attaches again,
// once, with the parameters and the status text of the first activation. False when that
// attach failed; ConnectDatabase has reported it and the command does not run. The next
// command tries again. The attach runs when the network is at its worst: stop walks away from
// it (false, nothing reported).
bool ReattachIfLost(CompanyDatabase& db, StatusBarModel& status, UserInterface& ui,
                    Cancellation* stop);
