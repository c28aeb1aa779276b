#include "db/CompanyDatabase.h"

#include "db/FirebirdError.h"
#include "db/PasswordScheme.h"
#include "seams/UserInterface.h"

using namespace Qt::StringLiterals;

namespace {

QString connectionFailureText(const FirebirdError& error, const QString& databaseName) {
    switch (error.code()) {
    case 335544344:
        return u"No fue posible encontrar la base de datos: \r\r"_s + databaseName;
    case 335544375:
        return u"Verifique que el servidor de Firebird esté activo."_s;
    case 335544472:
        return u"El nombre de usuario o la contraseña no son válidos"_s;
    case 335544706:
    case 335544721:
        return u"Verifique que el servidor de Firebird esté disponible en la red."_s;
    default:
        return u"Error "_s + QString::number(error.code()) + u'\r' + error.message();
    }
}

QString errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const ZelmaError*>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

CompanyDatabase::CompanyDatabase() : storedPassword(StoredPasswordSetting()) {
    fbDatabase.setDefaultReadTransaction(&fbViewTrans);
    fbDatabase.setDefaultUpdateTransaction(&fbUpdateTrans);
    Query.setAutoStartTransaction(true);
}

bool ConnectDatabase(CompanyDatabase& db, UserInterface& ui) {
    Database& database = db.fbDatabase;
    try {
        database.disconnect();
        ConnectionParameters parameters;
        parameters.sqlDialect = 3;
        parameters.characterSet = u"NONE"_s;
        parameters.userName = u"EXP_SYNC_USER"_s;
        parameters.password = UnmaskText(DecodeDigitGroups(db.storedPassword));
        parameters.roleName = u"USUARIO_MICROSIP"_s;
        database.setConnectionParameters(parameters);
        parameters.password.fill(QChar(u'\0'));
        if (Transaction* read = database.defaultReadTransaction())
            read->setParameters(BuildTransactionBlock());
        if (Transaction* update = database.defaultUpdateTransaction())
            update->setParameters(BuildTransactionBlock());
        database.connect();
        return true;
    } catch (const FirebirdError& error) {
        database.clearConnectionParameters();
        RollbackUpdates(db);
        ShowFailure(ui, FailureKind::Database,
                    u"("_s + QString::number(error.code()) + u") "_s +
                        connectionFailureText(error, database.databaseName()),
                    u"Error al conectar"_s, MessageFlags::IconError);
        return false;
    } catch (const std::exception& error) {
        database.clearConnectionParameters();
        ShowFailure(ui, FailureKind::Database,
                    u"Ocurrió un error al conectar a la base de datos:\r"_s + errorText(error),
                    u"Aviso del sistema"_s, MessageFlags::IconInformation);
        return false;
    }
}

void StartTransactions(CompanyDatabase& db) {
    if (!db.fbUpdateTrans.active())
        db.fbUpdateTrans.start();
    if (!db.fbViewTrans.active())
        db.fbViewTrans.start();
}

void CommitUpdates(CompanyDatabase& db) {
    if (db.fbUpdateTrans.active())
        db.fbUpdateTrans.commit();
}

void RollbackUpdates(CompanyDatabase& db) {
    if (db.fbUpdateTrans.active())
        db.fbUpdateTrans.rollback();
}

QString ReadSetting(CompanyDatabase& db, const QString& first, const QString& second,
                    const QString& third, const QString& valueName) {
    QString result;
    try {
        StartTransactions(db);
        db.Query.close();
        db.Query.setSql({u"SELECT registro_id,valor"_s, u"FROM exp_registro"_s,
                         u"WHERE nombre = :nombre and padre_id = :padre"_s});
        int parent = 0;
        for (const QString* folder : {&first, &second, &third})
            if (!folder->isEmpty())
                parent = FindSettingNode(db, *folder, parent, false).id;
        result = FindSettingNode(db, valueName, parent, true).value;
    } catch (const std::exception&) {
        // Settings are optional to every caller: any failure reads as "not set".
        result.clear();
    }
    return result;
}

SettingNode FindSettingNode(CompanyDatabase& db, const QString& name, int parent,
                            bool valueWanted) {
    db.Query.close();
    db.Query.setParamText(u"nombre"_s, name);
    db.Query.setParamInt(u"padre"_s, parent);
    db.Query.execute();
    SettingNode node;
    if (!db.Query.eof()) {
        node.id = db.Query.asInt(0);
        if (valueWanted)
            node.value = db.Query.asText(1);
    }
    return node;
}

QString ReadLocalBranches(CompanyDatabase& db, UserInterface& ui) {
    QString result;
    try {
        db.Query.close();
        db.Query.setSql({u"SELECT sucursal_id"_s, u"FROM  exp_sync_sucursales"_s,
                         u"WHERE tipo in ('L','P')"_s, u"   and estatus <> 'I'"_s});
        db.Query.execute();
        while (!db.Query.eof()) {
            result += QString::number(db.Query.asInt(0)) + u',';
            db.Query.next();
        }
    } catch (const std::exception& error) {
        ShowFailure(ui, FailureKind::Database, errorText(error), u"Error sucursales locales"_s,
                    MessageFlags::IconError);
    }
    // Also after an error: a dangling separator would make the list unusable.
    if (!result.isEmpty())
        result.chop(1);
    return result;
}
