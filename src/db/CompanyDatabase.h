#pragma once

#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QString>

class Cancellation;
class FirebirdError;
class UserInterface;

// The window's database components: the connection and its read and update transactions.
// Statements are each reader's and writer's own, on one of the two transactions.
class CompanyDatabase {
public:
    CompanyDatabase();

    Database fbDatabase;
    Transaction fbViewTrans{fbDatabase};
    Transaction fbUpdateTrans{fbDatabase};
    // The database password of the tool's user in stored (scrambled) form.
    QString storedPassword;
};

// Connects as the tool's user and role; reports a failure in its own words and returns false.
// A stop request walks away from the attach (Database::connect): false, with nothing reported.
bool ConnectDatabase(CompanyDatabase& db, UserInterface& ui, Cancellation* stop = nullptr);
// The user and role the tool connects as.
QString CompanyDatabaseUser();
QString CompanyDatabaseRole();
// ConnectDatabase's work without its report: throws what the attach raised; false when stop
// walked away from it.
bool AttachCompanyDatabase(CompanyDatabase& db, Cancellation* stop = nullptr);
// What ConnectDatabase tells of a failed attach: the code in parentheses and its text.
QString ConnectionFailureText(const FirebirdError& error, const QString& databaseName);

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

// The statement that looks up one entry of the settings tree by name under a parent.
QStringList SettingStatement();
// A value of the settings tree under up to three folders (an empty folder name skips that
// level; a missing folder leaves the lookup at the level above). Empty when not found or on any
// error, which is never reported. Starts both transactions where they are not active.
QString ReadSetting(CompanyDatabase& db, const QString& first, const QString& second,
                    const QString& third, const QString& valueName);
// One entry by name under a parent, on a statement set to SettingStatement().
SettingNode FindSettingNode(Query& statement, const QString& name, int parent, bool valueWanted);

// The statement that lists the local branches.
QStringList LocalBranchesStatement();
// The ids of the local branches (kinds L and P, status not I) joined by ",". An error is shown
// under "Error sucursales locales"; the ids gathered until then are returned.
QString ReadLocalBranches(CompanyDatabase& db, UserInterface& ui);
