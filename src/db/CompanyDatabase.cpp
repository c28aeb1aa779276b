/*
 * Attaches to the company database under a fixed user and role, and reads the settings tree and
 * the local branch list from it. AttachCompanyDatabase does the attach and lets errors through;
 * ConnectDatabase wraps it and turns them into Spanish messages. Both readers use the view
 * transaction, while CommitUpdates and RollbackUpdates end only the update transaction.
 */
#include "db/CompanyDatabase.h"

#include "db/FirebirdError.h"
#include "db/PasswordScheme.h"
#include "seams/UserInterface.h"

using namespace Qt::StringLiterals;

namespace {

// Codes without a text of their own show the number and the library's message.
// ConnectionFailureText puts the code in front as well, so an unlisted code 123 reads "(123) Error
// 123", then the message after a carriage return.
QString failureText(const FirebirdError& error, const QString& databaseName) {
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
}

QString CompanyDatabaseUser() {
    return u"EXP_SYNC_USER"_s;
}

QString CompanyDatabaseRole() {
    return u"USUARIO_MICROSIP"_s;
}

QString ConnectionFailureText(const FirebirdError& error, const QString& databaseName) {
    return u"("_s + QString::number(error.code()) + u") "_s + failureText(error, databaseName);
}

bool AttachCompanyDatabase(CompanyDatabase& db, Cancellation* stop) {
    Database& database = db.fbDatabase;
    try {
        // Ends whatever an earlier attachment left open, so that neither transaction is still
        // running when its parameters are replaced below. On a first connect it does nothing.
        database.disconnect();
        ConnectionParameters parameters;
        parameters.sqlDialect = 3;
        parameters.characterSet = u"NONE"_s;
        parameters.userName = CompanyDatabaseUser();
        parameters.password = UnmaskText(DecodeDigitGroups(db.storedPassword));
        parameters.roleName = CompanyDatabaseRole();
        database.setConnectionParameters(parameters);
        // QString shares its buffer between copies until one is written to. Filling this copy
        // gives it a buffer of its own, so the database keeps the password that connect still
        // needs, and this function's share of the original is dropped before Database wipes it.
        parameters.password.fill(QChar(u'\0'));
        if (Transaction* read = database.defaultReadTransaction())
            read->setParameters(BuildTransactionBlock());
        if (Transaction* update = database.defaultUpdateTransaction())
            update->setParameters(BuildTransactionBlock());
        return database.connect(stop);
    } catch (...) {
        // Connect wipes the password itself once it has built its block; this covers an exception
        // raised before it gets that far, such as one from setting the transaction parameters.
        database.clearConnectionParameters();
        throw;
    }
}

bool ConnectDatabase(CompanyDatabase& db, UserInterface& ui, Cancellation* stop) {
    Database& database = db.fbDatabase;
    try {
        return AttachCompanyDatabase(db, stop);
    } catch (const FirebirdError& error) {
        RollbackUpdates(db);
        ShowFailure(ui, FailureKind::Database,
                    ConnectionFailureText(error, database.databaseName()), u"Error al conectar"_s,
                    MessageFlags::IconError);
        return false;
    } catch (const std::exception& error) {
        ShowFailure(ui, FailureKind::Database,
                    u"Ocurrió un error al conectar a la base de datos:\r"_s + errorText(error),
                    NoticeCaption(), MessageFlags::IconInformation);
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

// FindSettingNode reads these columns by position, registro_id as 0 and valor as 1, so their order
// must stay in step with it.
QStringList SettingStatement() {
    return {u"SELECT registro_id,valor"_s, u"FROM exp_registro"_s,
            u"WHERE nombre = :nombre and padre_id = :padre"_s};
}

QString ReadSetting(CompanyDatabase& db, const QString& first, const QString& second,
                    const QString& third, const QString& valueName) {
    QString result;
    try {
        StartTransactions(db);
        Query statement{db.fbViewTrans};
        statement.setSql(SettingStatement());
        // The walk starts under parent 0, and each folder's id becomes the parent for the next
        // lookup. For "Trelvo", "Config_Cliente" and an empty third name, if the first has id 7
        // under 0 and the second id 12 under 7, the value is looked up under 12.
        int parent = 0;
        for (const QString* folder : {&first, &second, &third})
            if (!folder->isEmpty())
                parent = FindSettingNode(statement, *folder, parent, false).id;
        result = FindSettingNode(statement, valueName, parent, true).value;
    } catch (const std::exception&) {
        // Settings are optional to every caller: any failure reads as "not set".
        result.clear();
    }
    return result;
}

SettingNode FindSettingNode(Query& statement, const QString& name, int parent, bool valueWanted) {
    // One statement serves all levels of a walk, so the cursor of the previous lookup is closed
    // before new parameters are bound.
    statement.close();
    statement.setParamText(u"nombre"_s, name);
    statement.setParamInt(u"padre"_s, parent);
    statement.execute();
    SettingNode node;
    // Only the first row is used; further entries with the same name and parent are ignored.
    if (!statement.eof()) {
        node.id = statement.asInt(0);
        if (valueWanted)
            node.value = statement.asText(1);
    }
    return node;
}

QStringList LocalBranchesStatement() {
    return {u"SELECT sucursal_id"_s, u"FROM  exp_sync_sucursales"_s, u"WHERE tipo in ('L','P')"_s,
            u"   and estatus <> 'I'"_s};
}

QString ReadLocalBranches(CompanyDatabase& db, UserInterface& ui) {
    QString result;
    try {
        Query statement{db.fbViewTrans};
        // Read with no transaction of the caller's: the read transaction starts here if need be.
        statement.setAutoStartTransaction(true);
        statement.setSql(LocalBranchesStatement());
        statement.execute();
        while (!statement.eof()) {
            // Each id brings its own comma, so 3 and 8 give "3,8," here and "3,8" after the final
            // chop.
            result += QString::number(statement.asInt(0)) + u',';
            statement.next();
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
