/*
 * Takes the program from its ini file to an attached company database, then to the replication
 * server's address stored inside it. The steps depend on each other in that order: the ini names
 * feed the path lookup, the attach uses that path, and the server settings need the open
 * connection.
 */
#include "config/ConnectionSetup.h"

#include "config/ClientIniPath.h"
#include "config/IniFile.h"
#include "config/StatusBarModel.h"
#include "db/CompanyDatabase.h"

using namespace Qt::StringLiterals;

void ReadClientIni(ConnectionSettings& settings, const QString& iniPath) {
    const IniFile ini(iniPath);
    settings.fConexion = ini.readString(u"trelvo_cliente"_s, u"conexion"_s, QString());
    settings.fEmpresa = ini.readString(u"trelvo_cliente"_s, u"db_empresa"_s, QString());
}

void ReadServerSettings(ConnectionSettings& settings, CompanyDatabase& db) {
    settings.fServidor =
        ReadSetting(db, u"Trelvo"_s, u"Config_Cliente"_s, QString(), u"servidor"_s);
    settings.fPuerto = ReadSetting(db, u"Trelvo"_s, u"Config_Cliente"_s, QString(), u"puerto"_s);
    // ReadSetting gives empty for a missing entry and for a failed read alike, so both end in this
    // port.
    if (settings.fPuerto.isEmpty())
        settings.fPuerto = u"4445"_s;
}

namespace {

bool connectAndShow(CompanyDatabase& db, StatusBarModel& status, UserInterface& ui,
                    Cancellation* stop = nullptr) {
    if (!ConnectDatabase(db, ui, stop))
        return false;
    status.setText(kConnectionPanel, u"Conectado a "_s + db.fbDatabase.databaseName());
    return true;
}

} // namespace

void SetupConnections(ConnectionSettings& settings, const QString& programFolder,
                      CompanyDatabase& db, StatusBarModel& status, UserInterface& ui) {
    ReadClientIni(settings, ClientIniPath(programFolder));

    ResolveDatabasePath(settings);
    db.fbDatabase.setDatabaseName(settings.sDB);
    if (!connectAndShow(db, status, ui))
        return;

    ReadServerSettings(settings, db);
    status.setText(kServerPanel, u"Servidor "_s + settings.fServidor + u':' + settings.fPuerto);
}

bool ReattachIfLost(CompanyDatabase& db, StatusBarModel& status, UserInterface& ui,
                    Cancellation* stop) {
    // A database that was never attached is not lost either, so it passes here without an attach.
    return !db.fbDatabase.lost() || connectAndShow(db, status, ui, stop);
}
