#pragma once

// For test folders that link the database layer and the test-data library (fixturegen).

#include "db/CompanyDatabase.h"
#include "support/ScriptedUserInterface.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <ibase.h>
#include <mutex>

// A second attachment to a company database, as the tool's user, that can reserve one table
// for protected writing: while it holds the reservation every other transaction's write to the
// table conflicts. Taken and given back from any thread, one at a time.
class TableLock {
public:
    // databaseName: as the tool opens it (host:path for the server).
    TableLock(const QString& databaseName, const QByteArray& table) {
        db.fbDatabase.setDatabaseName(databaseName);
        EXPECT_TRUE(ConnectDatabase(db, mUi)) << "the second attachment did not connect";
        QByteArray block;
        for (const int item : {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait,
                               isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_lock_write})
            block.append(char(item));
        block.append(char(table.size()));
        block.append(table);
        block.append(char(isc_tpb_protected));
        mHolder.setParameters(block);
    }
    ~TableLock() { release(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    void take() {
        const std::lock_guard lock(mMutex);
        if (!mHolder.active())
            mHolder.start();
    }
    void release() {
        const std::lock_guard lock(mMutex);
        if (mHolder.active())
            mHolder.rollback();
    }
    bool held() {
        const std::lock_guard lock(mMutex);
        return mHolder.active();
    }

    // The attachment, for reading what others committed.
    CompanyDatabase db;

private:
    std::mutex mMutex;
    ScriptedUserInterface mUi;
    Transaction mHolder{db.fbDatabase};
};
