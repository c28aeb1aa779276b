// Another attachment through the Firebird server holds the replication queue locked in the
// middle of a replication run: the run does not wait for it, fails on the next document with
// the database's own message, and leaves the queue as it was, whole.
#include "FaultWorld.h"
#include "support/FirebirdServer.h"
#include "support/ReplicationRecords.h"
#include "support/TableLock.h"

#include <QElapsedTimer>
#include <thread>

// Branch documents 01, 03 and 04 ticked for the server and server document 02 for the branch,
// walked in folio order; the queue is locked while 02 is being requested. 01 stays queued and
// its tick cleared, 02 is answered and cleared, 03 fails at once with the lock conflict and
// keeps its tick, as does 04, which is not tried; the server is told "FIN", no summary is
// shown, and once the lock is gone the same window sends the rest without attaching again.
TEST(LockConflict, OnTheQueueInTheMiddleOfAReplicationRun) {
    REQUIRE_FIREBIRD_SERVER();
    FaultWorld w;
    std::map<QString, int> ids = AddInterleavedDocuments(w);
    // The holder reserves the table, which takes reading it.
    w.branch->execute(QStringLiteral("grant select on exp_sync_id to role usuario_microsip"));
    w.start(10, /*overServer=*/true);
    ASSERT_TRUE(w.ws().settings().sDB.startsWith(QStringLiteral("127.0.0.1")));
    w.search();
    w.takeBoxes();
    ASSERT_EQ(TicksOf(w.ws().comparison()),
              (QStringList{QStringLiteral("01 S-"), QStringLiteral("02 -R"),
                           QStringLiteral("03 S-"), QStringLiteral("04 S-")}));

    TableLock lock(w.ws().settings().sDB, "EXP_SYNC_ID");
    // Should the run wait on the lock after all, it is given back after a while: the wait
    // shows in the time taken instead of hanging the test.
    constexpr int kHeldMs = 15000;
    std::thread watchdog;
    FaultProxy::Plan plan;
    plan.watch = FaultProxy::Watch::ToolBytes;
    plan.pattern = "INV-ID\r\n";
    plan.action = [&] {
        lock.take();
        watchdog = std::thread([&] {
            for (int waited = 0; waited < kHeldMs && lock.held(); waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            lock.release();
        });
    };
    w.proxy->addPlan(plan);
    const Firebird::IAttachment* attachment = w.ws().db().fbDatabase.attachment();
    QElapsedTimer timer;
    timer.start();
    w.replicate();
    const qint64 elapsed = timer.elapsed();
    const bool heldThrough = lock.held();
    lock.release();
    if (watchdog.joinable())
        watchdog.join();
    ASSERT_TRUE(w.proxy->triggered());
    EXPECT_TRUE(heldThrough) << "the lock was given back before the run ended";
    EXPECT_LT(elapsed, kHeldMs / 3) << "the run waited on the lock";

    // The database's own words, through the general handler; no summary after them. What
    // was sent reads as sent; the rest is still ticked.
    ExpectRunEndedAtTheThirdRow(w, QStringLiteral("lock conflict on no wait transaction"));
    // 01 alone, whole, committed: read through the other attachment.
    EXPECT_EQ(QueuedRows(lock.db.fbDatabase), QueueRowsFor({ids[QStringLiteral("01")]}));

    // A conflict is no lost attachment: the next run goes on on the same one.
    EXPECT_FALSE(w.ws().db().fbDatabase.lost());
    w.replicate();
    const QList<ScriptedUserInterface::Box> again = w.takeBoxes();
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[1].text, QStringLiteral("Se enviarán: \r2 documentos de la sucursal al "
                                            "servidor\r0 documentos del servidor a la sucursal"));
    EXPECT_EQ(w.ws().db().fbDatabase.attachment(), attachment);
    EXPECT_EQ(QueuedRows(lock.db.fbDatabase),
              QueueRowsFor({ids[QStringLiteral("01")], ids[QStringLiteral("03")],
                            ids[QStringLiteral("04")]}));
}
