/*
 * Runs the connection, transaction, setting and branch routines against real Firebird files and
 * checks both what they return and what they tell the user. CompanyDatabaseTest gets a new file
 * for each test: the test first prepares rows through the fixture, then connect() closes the
 * fixture and opens the same file with the code under test. Message boxes are recorded by a
 * ScriptedUserInterface, so a silent failure and a reported one can be told apart even when both
 * return an empty string. ServerConnectionTest takes the same routines over the network and
 * compares whole message texts.
 */
#include "db/CompanyDatabase.h"
#include "DbTestSupport.h"
#include "db/FirebirdError.h"
#include "db/PasswordScheme.h"
#include "support/ScriptedUserInterface.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The recorded flags are compared for equality with these, so a box with one bit more or less
// fails its test.
constexpr unsigned kErrorBox = MessageFlags::IconError | MessageFlags::SystemModal;
constexpr unsigned kInformationBox = MessageFlags::IconInformation | MessageFlags::SystemModal;

// A company database made by the generator in a temporary folder, opened by the tool's own
// components as the tool's user through the embedded engine.
class CompanyDatabaseTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body. Afterwards the fixture is still
    // open, so a test can add rows or change tables before it calls connect().
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(u"empresa.fdb"_s);
        fixture = std::make_unique<CompanyFixture>(path);
    }
    // Call it once the data is prepared: the fixture lets go of the file before the tool's own
    // connection opens it. A box shown during a successful connection counts as a failure, so
    // tests can later read ui.boxes knowing that it started empty.
    void connect() {
        fixture->close();
        db.fbDatabase.setDatabaseName(path);
        ASSERT_TRUE(ConnectDatabase(db, ui));
        ASSERT_TRUE(ui.boxes.isEmpty());
    }

    // Members are destroyed in reverse order, so the connection and the fixture are gone before
    // the folder with the file is removed. Keep dir first.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<CompanyFixture> fixture;
    ScriptedUserInterface ui;
    CompanyDatabase db;
};

TEST_F(CompanyDatabaseTest, ConnectsAsTheToolsUserWithItsRoleAndLeavesTransactionsForLater) {
    connect();
    EXPECT_TRUE(db.fbDatabase.connected());
    EXPECT_FALSE(db.fbViewTrans.active());
    EXPECT_FALSE(db.fbUpdateTrans.active());
    Query read{db.fbViewTrans};
    read.setAutoStartTransaction(true);
    read.setSql({u"select current_user, current_role from rdb$database"_s});
    read.execute(); // starts the read transaction by itself
    EXPECT_EQ(read.asText(0), u"EXP_SYNC_USER"_s);
    EXPECT_EQ(read.asText(1), u"USUARIO_MICROSIP"_s);
    EXPECT_TRUE(db.fbViewTrans.active());
    EXPECT_EQ(db.fbViewTrans.parameters(), BuildTransactionBlock());
    // The update transaction already has its parameters although nothing has started it yet.
    EXPECT_EQ(db.fbUpdateTrans.parameters(), BuildTransactionBlock());

    // Connecting again replaces the open connection.
    ASSERT_TRUE(ConnectDatabase(db, ui));
    // The read transaction started by the query above belonged to the old connection and must not
    // survive the new one.
    EXPECT_FALSE(db.fbViewTrans.active());
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(CompanyDatabaseTest, TheRoleReadsTheSixTablesAndQueuesButWritesNothingElse) {
    // Id 0 leaves the choice of the number to the fixture. The document comes with its concept,
    // warehouse and one line.
    fixture->addDocument({0,
                          u"Entrada por compra"_s,
                          u"E1"_s,
                          QDate(2024, 5, 2),
                          u"N"_s,
                          u"Almacén general"_s,
                          {12345},
                          u"E"_s});
    connect();
    Query read{db.fbViewTrans};
    read.setAutoStartTransaction(true);
    for (const char* table : {"doctos_in", "doctos_in_det", "conceptos_in", "almacenes",
                              "exp_registro", "exp_sync_sucursales"}) {
        // Ends the previous round's cursor before the statement is replaced. The counts themselves
        // are not checked, only that the role may read the table.
        read.close();
        read.setSql({u"select count(*) from "_s + QString::fromLatin1(table)});
        EXPECT_NO_THROW(read.execute()) << table;
    }

    StartTransactions(db);
    EXPECT_TRUE(db.fbUpdateTrans.active());
    EXPECT_TRUE(db.fbViewTrans.active());
    Query write{db.fbUpdateTrans};
    // The statement is given as a list of lines, with its named parameter in the last one.
    write.setSql(
        {u"insert into exp_sync_id"_s, u"(tabla_id,id,d_tipo)"_s, u"values(1012,:id,'U')"_s});
    write.prepare();
    write.setParamInt(u"id"_s, 1);
    write.execute();

    // Another connection sees the queued row only once it is committed.
    CompanyFixture observer(path, FixtureMode::Open);
    // No commit or restart of this transaction stands between the two counts below, so the second
    // one has to see a row that was committed after the first had run.
    Transaction look(observer.database());
    Query count(look);
    count.setAutoStartTransaction(true);
    count.setSql({u"select count(*) from exp_sync_id where tabla_id = 1012 and id = 1 and "
                  u"d_tipo = 'U'"_s});
    count.execute();
    EXPECT_EQ(count.asInt(0), 0);
    CommitUpdates(db);
    EXPECT_FALSE(db.fbUpdateTrans.active());
    count.close();
    count.execute();
    EXPECT_EQ(count.asInt(0), 1);
    count.close();

    // Reading the queue and writing elsewhere are refused by the database.
    for (const QString& sql : {u"select count(*) from exp_sync_id"_s,
                               u"insert into almacenes (almacen_id, nombre) values (9, 'x')"_s,
                               u"update doctos_in set folio = 'X'"_s}) {
        // Needed in every round, because RollbackUpdates at the end of the previous one has ended
        // the update transaction.
        StartTransactions(db);
        // Stands outside the try block: the refusal is expected from execute(), and an exception
        // from here would fail the test.
        write.setSql({sql});
        try {
            write.execute();
            // Reached only if the database let the statement through.
            ADD_FAILURE() << sql.toStdString();
        } catch (const FirebirdError& error) {
            EXPECT_EQ(error.code(), 335544352) << sql.toStdString(); // no permission
        }
        RollbackUpdates(db);
        EXPECT_FALSE(db.fbUpdateTrans.active());
    }
}

TEST_F(CompanyDatabaseTest, TransactionRoutinesOnlyActWhereNeeded) {
    connect();
    CommitUpdates(db);   // nothing active: nothing to do
    RollbackUpdates(db); // likewise
    // With the read transaction already running, StartTransactions has only the update transaction
    // left to start.
    db.fbViewTrans.start();
    StartTransactions(db);
    EXPECT_TRUE(db.fbUpdateTrans.active());
    EXPECT_TRUE(db.fbViewTrans.active());
    CommitUpdates(db);
    EXPECT_FALSE(db.fbUpdateTrans.active());
    EXPECT_TRUE(db.fbViewTrans.active()); // the read transaction stays open
}

// One call of ReadSetting: up to three folder names from the outside in, the name of the value,
// and the text it must return. Names left empty are passed on as they are.
struct SettingCase {
    QString first, second, third, name;
    QString expected;
};

TEST_F(CompanyDatabaseTest, ReadSettingWalksTheTreeAndFallsBackToTheRoot) {
    fixture->writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"servidor"_s}, u"10.0.0.5"_s);
    fixture->writeSetting({u"Trelvo"_s, u"replicación"_s, u"usar_todos_los_almacenes"_s}, u"Si"_s);
    // The same folder and value names as below Trelvo, but at the root. The two texts differ, so a
    // result shows which of the two entries was found.
    fixture->writeSetting({u"Config_Cliente"_s, u"servidor"_s}, u"raiz"_s);
    fixture->writeSetting({u"Sucursal"_s}, u"7"_s);
    fixture->writeSetting({u"A"_s, u"B"_s, u"C"_s, u"valor"_s}, u"hondo"_s);
    // Written directly in SQL to get a null value. It must read back as empty, just like an entry
    // that does not exist.
    fixture->execute(u"insert into exp_registro (registro_id, nombre, padre_id, valor) "
                     u"values (100, 'vacio', 0, null)"_s);
    connect();

    const SettingCase cases[] = {
        {u"Trelvo"_s, u"Config_Cliente"_s, {}, u"servidor"_s, u"10.0.0.5"_s},
        {u"Trelvo"_s, u"Config_Cliente"_s, {}, u"puerto"_s, {}},
        {u"Trelvo"_s, u"replicación"_s, {}, u"usar_todos_los_almacenes"_s, u"Si"_s},
        // A missing folder leaves the next name to be looked up at the root.
        {u"NoExiste"_s, u"Config_Cliente"_s, {}, u"servidor"_s, u"raiz"_s},
        {{}, {}, {}, u"Sucursal"_s, u"7"_s},
        {{}, u"Config_Cliente"_s, {}, u"servidor"_s, u"raiz"_s},
        {u"A"_s, u"B"_s, u"C"_s, u"valor"_s, u"hondo"_s},
        {u"A"_s, {}, u"C"_s, u"valor"_s, {}},
        {{}, {}, {}, u"vacio"_s, {}},
        {{}, {}, {}, u"servidor"_s, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadSetting(db, c.first, c.second, c.third, c.name), c.expected)
            << c.first.toStdString() << "/" << c.second.toStdString() << "/"
            << c.third.toStdString() << "/" << c.name.toStdString();
    }
    EXPECT_EQ(SettingStatement(),
              (QStringList{u"SELECT registro_id,valor"_s, u"FROM exp_registro"_s,
                           u"WHERE nombre = :nombre and padre_id = :padre"_s}));
    // Nothing in this test started a transaction, and connect() leaves both inactive, so
    // ReadSetting has started the update transaction by itself although it only reads.
    EXPECT_TRUE(db.fbUpdateTrans.active());
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(CompanyDatabaseTest, ReadSettingIsEmptyAndSilentWithoutTableOrConnection) {
    // The database has not been connected at this point, and the call must still return normally.
    EXPECT_EQ(ReadSetting(db, u"Trelvo"_s, u"Config_Cliente"_s, {}, u"servidor"_s), QString());
    // The value is stored before its table is dropped, so an empty result below can only come from
    // the missing table.
    fixture->writeSetting({u"Sucursal"_s}, u"7"_s);
    fixture->execute(u"drop table exp_registro"_s);
    connect();
    EXPECT_EQ(ReadSetting(db, {}, {}, {}, u"Sucursal"_s), QString());
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(CompanyDatabaseTest, LocalBranchesAreTheLocalKindsThatAreNotInactive) {
    fixture->addBranch(1, u"L"_s, u"A"_s);
    fixture->addBranch(2, u"P"_s, u"A"_s);
    fixture->addBranch(3, u"L"_s, u"I"_s);
    fixture->addBranch(4, u"S"_s, u"A"_s);
    fixture->addBranch(15, u"P"_s, u"X"_s);
    connect();
    EXPECT_EQ(ReadLocalBranches(db, ui), u"1,2,15"_s);
    EXPECT_EQ(LocalBranchesStatement(),
              (QStringList{u"SELECT sucursal_id"_s, u"FROM  exp_sync_sucursales"_s,
                           u"WHERE tipo in ('L','P')"_s, u"   and estatus <> 'I'"_s}));
    EXPECT_TRUE(ui.boxes.isEmpty());
}

// Both rows are filtered out, one by status and one by kind. An empty list is a normal result and
// shows no box, unlike the missing table further down.
TEST_F(CompanyDatabaseTest, NoLocalBranchIsAnEmptyList) {
    fixture->addBranch(3, u"L"_s, u"I"_s);
    fixture->addBranch(4, u"C"_s, u"A"_s);
    connect();
    EXPECT_EQ(ReadLocalBranches(db, ui), QString());
    EXPECT_TRUE(ui.boxes.isEmpty());
}

// The view replaces the table under the same name, so ReadLocalBranches runs its usual statement.
// For ids 1, 2 and 3 the expression 6 / (3 - id) gives 6 / 2 = 3, 6 / 1 = 6 and then 6 / 0, which
// fails. The result is therefore "3,6" together with one error box.
TEST_F(CompanyDatabaseTest, ABranchListFailingHalfwayReportsAndKeepsWhatItGathered) {
    // The third row divides by zero when it is fetched, after two good ones.
    fixture->execute(u"drop table exp_sync_sucursales"_s);
    fixture->execute(u"create table ramas (id integer, tipo char(1), estatus char(1))"_s);
    fixture->execute(u"insert into ramas select 1, 'L', 'A' from rdb$database union all "
                     u"select 2, 'P', 'A' from rdb$database union all "
                     u"select 3, 'L', 'A' from rdb$database"_s);
    fixture->execute(u"create view exp_sync_sucursales (sucursal_id, tipo, estatus) as "
                     u"select 6 / (3 - id), tipo, estatus from ramas"_s);
    // The rights on the old table went with it when it was dropped, so the role needs a new grant.
    // The view gets its own right on ramas, as the role has none there.
    fixture->execute(u"grant select on exp_sync_sucursales to role usuario_microsip"_s);
    fixture->execute(u"grant select on ramas to view exp_sync_sucursales"_s);
    connect();
    EXPECT_EQ(ReadLocalBranches(db, ui), u"3,6"_s);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].caption, u"Error sucursales locales"_s);
    EXPECT_EQ(ui.boxes[0].flags, kErrorBox);
    EXPECT_TRUE(ui.boxes[0].text.contains(u"divide by zero"_s, Qt::CaseInsensitive))
        << ui.boxes[0].text.toStdString();
}

TEST_F(CompanyDatabaseTest, AMissingBranchTableIsReportedWithAnEmptyList) {
    fixture->execute(u"drop table exp_sync_sucursales"_s);
    connect();
    EXPECT_EQ(ReadLocalBranches(db, ui), QString());
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].caption, u"Error sucursales locales"_s);
    EXPECT_EQ(ui.boxes[0].flags, kErrorBox);
    // Firebird stores unquoted names in capitals, so the message names the table that way.
    EXPECT_TRUE(ui.boxes[0].text.contains(u"EXP_SYNC_SUCURSALES"_s))
        << ui.boxes[0].text.toStdString();
}

TEST_F(CompanyDatabaseTest, AStoredPasswordThatIsNotDigitsIsAnErrorOfItsOwnKind) {
    // Does by hand what connect() does, because that helper asserts that the connection succeeds.
    fixture->close();
    db.fbDatabase.setDatabaseName(path);
    db.storedPassword = u"abcdefghijklmnopqrstuvwxyz0123"_s;
    EXPECT_FALSE(ConnectDatabase(db, ui));
    EXPECT_FALSE(db.fbDatabase.connected());
    ASSERT_EQ(ui.boxes.size(), 1);
    // The message quotes 'abc', the first three characters of the stored text, as the part that is
    // no integer. It has no Firebird code in front, and its caption and icon differ from those of
    // a Firebird error.
    EXPECT_EQ(ui.boxes[0].text,
              u"Ocurrió un error al conectar a la base de datos:\r'abc' no es un valor entero "
              u"válido"_s);
    EXPECT_EQ(ui.boxes[0].caption, u"Aviso del sistema"_s);
    EXPECT_EQ(ui.boxes[0].flags, kInformationBox);
}

TEST_F(CompanyDatabaseTest, AnyOtherFirebirdCodeShowsTheCodeTwiceAndTheLibrarysMessage) {
    const QString notADatabase = dir.filePath(u"texto.fdb"_s);
    QFile file(notADatabase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists but holds no database header, so the engine rejects its content. That gives
    // another code than a file that is missing.
    file.write(QByteArray(16384, 'x'));
    file.close();
    db.fbDatabase.setDatabaseName(notADatabase);
    EXPECT_FALSE(ConnectDatabase(db, ui));
    ASSERT_EQ(ui.boxes.size(), 1);
    const QString prefix = u"(335544323) Error 335544323\r"_s;
    EXPECT_TRUE(ui.boxes[0].text.startsWith(prefix)) << ui.boxes[0].text.toStdString();
    // Searching only behind the prefix makes sure that the words come from the library's own
    // message.
    EXPECT_TRUE(ui.boxes[0].text.mid(prefix.size()).contains(u"not a valid database"_s));
    EXPECT_EQ(ui.boxes[0].caption, u"Error al conectar"_s);
    EXPECT_EQ(ui.boxes[0].flags, kErrorBox);
}

TEST_F(CompanyDatabaseTest, AMissingLocalFileIsNotFound) {
    const QString missing = dir.filePath(u"no-existe.fdb"_s);
    db.fbDatabase.setDatabaseName(missing);
    EXPECT_FALSE(ConnectDatabase(db, ui));
    ASSERT_EQ(ui.boxes.size(), 1);
    // The whole text is compared, so nothing may follow the path, not even the library's message.
    EXPECT_EQ(ui.boxes[0].text,
              u"(335544344) No fue posible encontrar la base de datos: \r\r"_s + missing);
}

// The same database through the Firebird server: login and network failures need it.
class ServerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_FIREBIRD_SERVER();
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(u"empresa.fdb"_s);
        {
            // Lives only in this block, so the fixture is gone before the file is shared with the
            // server.
            CompanyFixture fixture(path);
            fixture.addBranch(2, u"L"_s, u"A"_s);
            fixture.writeSetting({u"Trelvo"_s, u"Config_Cliente"_s, u"puerto"_s}, u"4445"_s);
        }
        ShareWithServer(path);
    }

    ServerFolder folder;
    QString path;
    ScriptedUserInterface ui;
    CompanyDatabase db;
};

TEST_F(ServerConnectionTest, TheTrialPasswordLogsInAndTheRoleApplies) {
    db.fbDatabase.setDatabaseName(ServerDatabaseName(path));
    // The text of the box is read only if there is one, since a connection may also fail without a
    // message.
    ASSERT_TRUE(ConnectDatabase(db, ui))
        << (ui.boxes.isEmpty() ? std::string() : ui.boxes[0].text.toStdString());
    EXPECT_EQ(ReadSetting(db, u"Trelvo"_s, u"Config_Cliente"_s, {}, u"puerto"_s), u"4445"_s);
    EXPECT_EQ(ReadLocalBranches(db, ui), u"2"_s);
    StartTransactions(db);
    Query write{db.fbUpdateTrans};
    write.setSql(
        {u"insert into exp_sync_id"_s, u"(tabla_id,id,d_tipo)"_s, u"values(1012,:id,'U')"_s});
    // Sets the parameter by position and without a prepare() before it, while the embedded test
    // prepares first and uses the name.
    write.setParamInt(0, 77);
    EXPECT_NO_THROW(write.execute());
    CommitUpdates(db);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

struct FailureCase {
    const char* label;
    QString databaseName; // %1 stands for the shared folder
    QString password;     // empty: the built-in stored password
    // Any one of these codes is accepted, each with the same text behind it.
    QList<long long> codes;
    QString text; // %1 stands for the database name
};

TEST_F(ServerConnectionTest, EachFailureIsReportedInItsOwnWords) {
    const FailureCase cases[] = {
        {"wrong password",
         u"127.0.0.1:%1/empresa.fdb"_s,
         u"Mala99"_s,
         {335544472},
         u"El nombre de usuario o la contraseña no son válidos"_s},
        {"missing database",
         u"127.0.0.1/3050:%1/falta.fdb"_s,
         {},
         {335544344},
         u"No fue posible encontrar la base de datos: \r\r%1"_s},
        {"closed port",
         u"127.0.0.1/1:%1/empresa.fdb"_s,
         {},
         {335544721, 335544706},
         u"Verifique que el servidor de Firebird esté disponible en la red."_s},
    };
    // A fixed seed scrambles the password in the same way on every run.
    QRandomGenerator random(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // New objects for each case, so that one box is counted per case and a password set for
        // one does not reach the next.
        ScriptedUserInterface boxes;
        CompanyDatabase target;
        const QString name = c.databaseName.arg(folder.path());
        target.fbDatabase.setDatabaseName(name);
        if (!c.password.isEmpty())
            target.storedPassword = ScramblePassword(c.password, random);
        EXPECT_FALSE(ConnectDatabase(target, boxes));
        EXPECT_FALSE(target.fbDatabase.connected());
        // Fatal, because the lines below read the first box.
        ASSERT_EQ(boxes.boxes.size(), 1);
        const QString text = boxes.boxes[0].text;
        bool matched = false;
        // Builds the full expected text for each code, such as "(335544344) " followed by the
        // sentence with the database name. arg() is called only where the text has a %1, since Qt
        // warns when there is no placeholder to fill.
        for (const long long code : c.codes)
            matched = matched || text == u"("_s + QString::number(code) + u") "_s +
                                             (c.text.contains(u"%1"_s) ? c.text.arg(name) : c.text);
        EXPECT_TRUE(matched) << text.toStdString();
        EXPECT_EQ(boxes.boxes[0].caption, u"Error al conectar"_s);
        EXPECT_EQ(boxes.boxes[0].flags, kErrorBox);
        // Whichever password was used, the case's own or the built-in one, must not show up in the
        // message.
        EXPECT_FALSE(text.contains(c.password.isEmpty() ? u"Tz8mQ4"_s : c.password));
    }
}

} // namespace
