#pragma once

#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QString>

class UserInterface;

// The window's database components: the connection, its read and update transactions, the
// shared read statement (which starts its transaction itself) and the write statement.
class CompanyDatabase {
public:
    CompanyDatabase();

    Database fbDatabase;
    Transaction fbViewTrans{fbDatabase};
    Transaction fbUpdateTrans{fbDatabase};
    ::Query Query{fbViewTrans};
    ::Query QueryU{fbUpdateTrans};
    // The database password of the tool's user in stored (scrambled) form.
    QString storedPassword;
};

// Connects as the tool's user and role; reports a failure in its own words and returns false.
bool ConnectDatabase(CompanyDatabase& db, UserInterface& ui);

// Starts the update transaction, then the read transaction, where either is not active.
void StartTransactions(CompanyDatabase& db);
// Commits the update transaction if it is active.
void CommitUpdates(CompanyDatabase& db);
// Rolls the update transaction back if it is active.
void RollbackUpdates(CompanyDatabase& db);

struct SettingNode {
    int id = 0; // 0 when there is no such entry
    QString value;
};

// A value of the settings tree under up to three folders (an empty folder name skips that
// level; a missing folder leaves the lookup at the level above). Empty when not found or on any
// error, which is never reported. Replaces the statement of db.Query.
QString ReadSetting(CompanyDatabase& db, const QString& first, const QString& second,
                    const QString& third, const QString& valueName);
// One entry by name under a parent, on the statement that ReadSetting sets.
SettingNode FindSettingNode(CompanyDatabase& db, const QString& name, int parent, bool valueWanted);

// The ids of the local branches (kinds L and P, status not I) joined by ",". An error is shown
// under "Error sucursales locales"; the ids gathered until then are returned.
QString ReadLocalBranches(CompanyDatabase& db, UserInterface& ui);
