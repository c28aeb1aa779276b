// LeakSanitizer lets pass only what the Firebird client library keeps for the whole process: a
// statement the tool forgets to release is still reported, and a clean run reports nothing.
// LeakSanitizer reports at a process's exit, so the statement runs in a child run of this very
// program.
#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr char kChildMode[] = "ZELMA_LEAK_CHECK_CHILD";

// Creates a database and runs a statement on it through the tool's own classes. Unless told to
// release them, the statement and the transaction and connection it runs on are left behind as
// a forgetful owner would leave them.
void PrepareAndMaybeForget(const QString& path, bool release) {
    auto* database = new Database;
    ConnectionParameters parameters;
    parameters.userName = QStringLiteral("SYSDBA");
    database->setDatabaseName(path);
    database->setConnectionParameters(parameters);
    database->create();
    auto* transaction = new Transaction(*database);
    transaction->setParameters(BuildTransactionBlock());
    auto* statement = new Query(*transaction);
    statement->setAutoStartTransaction(true);
    statement->setSql({QStringLiteral("select 1 from rdb$database")});
    statement->execute();
    if (!release)
        return;
    delete statement;
    transaction->commit();
    delete transaction;
    database->disconnect();
    delete database;
}

} // namespace

// Only as the child of the test below; on its own it has nothing to do.
TEST(LeakCheckChild, PreparesAStatement) {
    const QByteArray mode = qgetenv(kChildMode);
    if (mode.isEmpty())
        GTEST_SKIP() << "runs as the child of LeakCheck.AnUnreleasedStatementIsReported";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PrepareAndMaybeForget(folder.filePath(QStringLiteral("LEAK.FDB")), mode == "release");
}

TEST(LeakCheck, AnUnreleasedStatementIsReported) {
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "LeakSanitizer runs in the asan build only";
#endif
    struct Case {
        const char* mode;
        bool reported;
    };
    for (const Case c : {Case{"forget", true}, Case{"release", false}}) {
        SCOPED_TRACE(c.mode);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildMode), QString::fromLatin1(c.mode));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           QStringLiteral("detect_leaks=1:abort_on_error=0"));
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
                           QStringLiteral("use_tls=0:suppressions=" ZELMA_SOURCE_DIR
                                          "/tests/sanitizer/lsan.supp:print_suppressions=0"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LeakCheckChild.PreparesAStatement")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        // The child's own test passed either way; only the leak check's verdict differs.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
        if (c.reported) {
            EXPECT_NE(child.exitCode(), 0);
            EXPECT_TRUE(err.contains(QStringLiteral("LeakSanitizer: detected memory leaks")))
                << err.toStdString();
            // Traced to where the statement was made.
            EXPECT_TRUE(err.contains(QStringLiteral("in PrepareAndMaybeForget")))
                << err.toStdString();
        } else {
            EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
            EXPECT_FALSE(err.contains(QStringLiteral("LeakSanitizer"))) << err.toStdString();
        }
    }
}
