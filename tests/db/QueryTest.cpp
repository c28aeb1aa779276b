/*
 * Runs SQL through Query and Transaction against a database file created anew for each test, and
 * checks the values, states and errors that come back. Control passes from Query to its
 * Transaction to the Database, and ending one of the outer two also ends what hangs from it. Most
 * cases read through one shared query that starts its transaction by itself; writers use their own
 * transactions and must commit before the reader can see their rows.
 */
#include "DbTestSupport.h"
#include "db/FirebirdError.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each test its own temporary folder, database, read transaction and query. The pointers let
// TearDown destroy them in a chosen order, from the query outwards.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fixture = std::make_unique<CompanyFixture>(dir.filePath(u"query.fdb"_s));
        read = std::make_unique<Transaction>(fixture->database());
        query = std::make_unique<Query>(*read);
        // Without this, execute refuses to run until someone has started the transaction; the
        // tests that read through this query rely on it.
        query->setAutoStartTransaction(true);
    }
    void TearDown() override {
        // The query goes before its transaction and the transaction before the database, so
        // nothing here outlives its owner. QueryOwners covers the opposite order.
        query.reset();
        read.reset();
        fixture.reset();
    }
    // Runs a one-row select and leaves the query on that row.
    void selectOne(const QString& expression) {
        // The query is shared by many cases in a loop, so the cursor of the previous expression is
        // closed before the statement is replaced.
        query->close();
        query->setSql({u"select "_s + expression + u" from rdb$database"_s});
        query->execute();
        // A failed assertion leaves this helper only; the calling test goes on and reads from a
        // query that has no row.
        ASSERT_FALSE(query->eof());
    }

    QTemporaryDir dir;
    std::unique_ptr<CompanyFixture> fixture;
    std::unique_ptr<Transaction> read;
    std::unique_ptr<Query> query;
};

struct CurrencyCase {
    const char* expression;
    // The expected amount times 10000: 1234.56 is 12345600.
    qint64 tenThousandths;
};

TEST_F(QueryTest, CurrencyIsExactInTenThousandthsFromAnyScale) {
    const CurrencyCase cases[] = {
        {"cast('1234.56' as numeric(15,2))", 12345600},
        {"cast('-0.01' as numeric(15,2))", -100},
        {"cast('123.4' as numeric(4,1))", 1234000},   // stored as a small integer
        {"cast('-12.345' as numeric(9,3))", -123450}, // stored as an integer
        {"cast('0.1234' as numeric(18,4))", 1234},
        {"cast(7 as integer)", 70000},
        // More than four decimals round half to even.
        {"cast('1.23456' as numeric(18,5))", 12346},
        {"cast('1.23445' as numeric(18,5))", 12344},
        {"cast('1.23455' as numeric(18,5))", 12346},
        {"cast('-1.23445' as numeric(18,5))", -12344},
        {"cast('-1.23455' as numeric(18,5))", -12346},
        {"cast('2.000050' as numeric(18,6))", 20000},
        {"cast('2.000051' as numeric(18,6))", 20001},
        {"cast('0.000049999' as numeric(18,9))", 0},
        {"cast(0.125 as double precision)", 1250},
        // A sum of two-decimal amounts keeps every cent.
        {"cast('92233720368547.75' as numeric(18,2)) - 0", 922337203685477500},
        {"cast(null as numeric(15,2))", 0},
    };
    // In the rounding cases, 1.23445 is 12344.5 units and goes to the even 12344, while 1.23455 is
    // 12345.5 and goes to 12346. 2.000051 is 20000.51, past the half, so it goes up to 20001.
    for (const auto& c : cases) {
        selectOne(QString::fromUtf8(c.expression));
        EXPECT_EQ(query->asCurrency(0), c.tenThousandths) << c.expression;
    }
    // This fits the column but not the result: times 10000 it is 9223372036854780000, above the
    // 64-bit limit of 9223372036854775807, and must throw instead of wrapping round.
    selectOne(u"cast('922337203685478' as numeric(18,0))"_s);
    EXPECT_THROW(query->asCurrency(0), ZelmaError);
}

struct TextCase {
    const char* expression;
    QString text;
};

TEST_F(QueryTest, TextDropsOnlyTheBlanksThatFixedWidthAddsAndReadsTheAnsiCodePage) {
    const TextCase cases[] = {
        {"cast('ab' as char(9))", u"ab"_s},
        {"cast('  ab' as char(9))", u"  ab"_s},
        {"cast('ab  ' as varchar(9))", u"ab  "_s},
        {"cast('' as char(3))", u""_s},
        {"cast(x'41E980A0' as varchar(5) character set none)", u"Aé€\u00A0"_s},
        {"cast(x'41E9' as char(4) character set none)", u"Aé"_s},
        {"cast('-0.05' as numeric(9,2))", u"-0.05"_s},
        {"cast('12' as numeric(9,3))", u"12.000"_s},
        {"cast(42 as integer)", u"42"_s},
        {"cast('2024-02-29' as date)", u"2024-02-29"_s},
        {"cast('hola' as blob sub_type text)", u"hola"_s},
        {"cast(null as varchar(5))", u""_s},
    };
    // A CHAR comes back filled with blanks to its declared width, and those are removed; trailing
    // blanks in a VARCHAR are data and stay. Numbers keep the decimals of their scale, so 12 in
    // numeric(9,3) reads as 12.000.
    for (const auto& c : cases) {
        selectOne(QString::fromUtf8(c.expression));
        EXPECT_EQ(query->asText(0), c.text) << c.expression;
    }
}

TEST_F(QueryTest, DatesIntegersAndNulls) {
    selectOne(u"cast('2024-02-29' as date), cast('1899-12-30 13:45' as timestamp), "
              u"cast(null as date), cast(-7 as smallint), cast(null as integer), "
              u"cast('12.5' as numeric(9,1)), cast('3000000000' as bigint)"_s);
    EXPECT_EQ(query->asDate(0), QDate(2024, 2, 29));
    // The time of day is dropped, not rounded to the next day.
    EXPECT_EQ(query->asDate(1), QDate(1899, 12, 30));
    EXPECT_TRUE(query->isNull(2));
    EXPECT_FALSE(query->asDate(2).isValid());
    EXPECT_EQ(query->asInt(3), -7);
    EXPECT_TRUE(query->isNull(4));
    // A null integer reads as 0, so isNull is needed to tell it from a stored zero.
    EXPECT_EQ(query->asInt(4), 0);
    EXPECT_EQ(query->asInt(5), 12); // half to even
    EXPECT_EQ(query->asInt64(6), 3000000000LL);
    // 3000000000 is above 2147483647, the largest 32-bit integer, so asInt throws where asInt64
    // succeeds.
    EXPECT_THROW(query->asInt(6), ZelmaError);
    EXPECT_THROW(query->asDate(3), ZelmaError);
}

TEST_F(QueryTest, ParametersByNameAndPositionReachTheServerInTheirOwnTypes) {
    fixture->execute(u"create table p (id integer, txt varchar(20), d date, c char(9))"_s);
    Transaction write(fixture->database());
    Query insert(write);
    insert.setSql({u"insert into p (id, txt, d, c)"_s, u"values (:id, :txt, :d, :txt)"_s});
    // A name used twice counts as two positions: id, txt, d, txt.
    ASSERT_EQ(insert.paramCount(), 4);
    write.start();
    // The statement says :id, so parameter names match without regard to case.
    insert.setParamInt(u"ID"_s, 1);
    insert.setParamText(u"txt"_s, u"Almacén €"_s); // fills both positions of :txt
    insert.setParamDate(u"d"_s, QDate(2023, 12, 31));
    insert.execute();
    // The second row is set by position, which lets the two places of :txt take different values,
    // 15 and x.
    insert.setParamInt(0, 2);
    insert.setParamText(1, u"15"_s);
    insert.setParamNull(2);
    insert.setParamText(3, u"x"_s);
    insert.execute();
    EXPECT_THROW(insert.setParamInt(u"nope"_s, 1), ZelmaError);
    // The reading query runs in another transaction and sees these rows only once they are
    // committed.
    write.commit();

    query->setSql({u"select id, txt, d, c from p where id = :id or txt = :id order by id"_s});
    // The name fills both places of :id. No row has id 15, but the second row has the text 15, so
    // that row alone matches.
    query->setParamInt(u"id"_s, 15); // an integer compared with text converts on the server
    query->execute();
    ASSERT_FALSE(query->eof());
    EXPECT_EQ(query->asInt(0), 2);
    EXPECT_TRUE(query->isNull(2));
    EXPECT_EQ(query->asText(3), u"x"_s);
    query->next();
    EXPECT_TRUE(query->eof());

    query->close();
    // Setting the two places separately now selects the first row by its id, as no txt equals a
    // dash. The statement is reused without another setSql.
    query->setParamInt(0, 1);
    query->setParamText(1, u"-"_s);
    query->execute();
    ASSERT_FALSE(query->eof());
    EXPECT_EQ(query->asText(1), u"Almacén €"_s);
    // The text has nine characters, each one byte in the ANSI code page, so it fills char(9)
    // exactly.
    EXPECT_EQ(query->asText(3), u"Almacén €"_s);
    EXPECT_EQ(query->asDate(2), QDate(2023, 12, 31));
    EXPECT_EQ(query->fieldCount(), 4);
    EXPECT_EQ(query->fieldIndex(u"TXT"_s), 1);
    // An unknown field gives -1, whereas an unknown parameter name throws.
    EXPECT_EQ(query->fieldIndex(u"missing"_s), -1);
}

TEST_F(QueryTest, ReadsEveryRowOnceAndThenStaysAtTheEnd) {
    GeneratorOptions options;
    options.documents = 700;
    options.from = QDate(2024, 3, 1);
    options.to = QDate(2024, 3, 31);
    const auto made = fixture->generate(options);
    qint64 expectedCost = 0;
    for (const auto& document : made)
        for (const qint64 cents : document.lineCents)
            expectedCost += cents * 100;

    query->setSql({u"select n.docto_in_id, sum(d.costo_total)"_s, u"from doctos_in n"_s,
                   u"  join doctos_in_det d on d.docto_in_id=n.docto_in_id"_s,
                   u"where n.fecha between :f1 and :f2"_s, u"group by 1"_s});
    query->setParamDate(0, options.from);
    query->setParamDate(1, options.to);
    query->execute();
    int rows = 0;
    qint64 cost = 0;
    // execute already stands on the first row, so eof is tested before reading and next comes
    // last; calling next first would skip a row.
    while (!query->eof()) {
        ++rows;
        cost += query->asCurrency(1);
        query->next();
    }
    // The join leaves out documents without lines, so this count also needs each generated
    // document to have at least one.
    EXPECT_EQ(rows, 700);
    EXPECT_EQ(cost, expectedCost);
    // Moving on from the end is allowed and changes nothing.
    query->next();
    EXPECT_TRUE(query->eof());

    // A range that ends before it starts gives no row.
    query->close();
    query->setParamDate(0, options.to);
    query->setParamDate(1, options.from);
    query->execute();
    EXPECT_TRUE(query->eof());
}

TEST_F(QueryTest, CommitClosesTheCursorAndTheStatementStaysUsable) {
    selectOne(u"1"_s);
    EXPECT_TRUE(query->isOpen());
    read->commit();
    EXPECT_FALSE(query->isOpen());
    EXPECT_TRUE(query->eof());
    EXPECT_TRUE(query->prepared());
    // The statement was kept, so neither setSql nor a new preparation is needed.
    query->execute(); // starts the transaction again by itself
    EXPECT_TRUE(read->active());
    EXPECT_EQ(query->asInt(0), 1);
}

TEST_F(QueryTest, ALockConflictFailsAtOnceAndCommittedRowsShowToAnOpenReader) {
    fixture->execute(u"create table k (id integer not null primary key, v integer)"_s);
    fixture->execute(u"insert into k values (1, 10)"_s);
    Transaction first(fixture->database());
    Transaction second(fixture->database());
    Query updateFirst(first);
    Query updateSecond(second);
    updateFirst.setSql({u"update k set v = v + 1 where id = 1"_s});
    updateSecond.setSql({u"update k set v = v + 2 where id = 1"_s});
    // These two queries do not start transactions by themselves, so both must be started by hand
    // before execute.
    first.start();
    second.start();
    selectOne(u"(select v from k where id = 1)"_s); // the reader is open before the change
    updateFirst.execute();
    try {
        updateSecond.execute();
        FAIL() << "the second update waited or succeeded";
    } catch (const FirebirdError& error) {
        // Update conflict, reported at once instead of waiting for the first to end.
        EXPECT_EQ(error.code(), 335544336);
        EXPECT_FALSE(error.message().isEmpty());
    }
    first.commit();
    // The second change is given up, so the value read below is 10 + 1 and not 13.
    second.rollback();
    // The read transaction has not been ended since its first select, yet it sees the new value:
    // it reads what is committed at the time of each statement.
    selectOne(u"(select v from k where id = 1)"_s);
    EXPECT_EQ(query->asInt(0), 11);
}

TEST_F(QueryTest, FailuresCarryTheirCodesAndMisuseIsRefusedBeforeTheServer) {
    query->setSql({u"select nonsense from"_s});
    try {
        // The bad text is accepted by setSql and fails here, because the statement goes to the
        // server when it is first executed.
        query->execute();
        FAIL();
    } catch (const FirebirdError& error) {
        EXPECT_EQ(error.code(), 335544569); // dynamic SQL error
        EXPECT_GE(error.errorCodes().size(), 2);
        EXPECT_TRUE(error.message().startsWith(u"Dynamic SQL Error"_s)) << error.what();
    }

    Transaction idle(fixture->database());
    Query manual(idle);
    manual.setSql({u"select 1 from rdb$database"_s});
    EXPECT_THROW(manual.execute(), ZelmaError); // its transaction was never started

    fixture->close();
    Database unconnected;
    Transaction none(unconnected);
    Query nowhere(none);
    // With automatic start on, the refusal comes from the missing connection and not from a
    // transaction that nobody started.
    nowhere.setAutoStartTransaction(true);
    nowhere.setSql({u"select 1 from rdb$database"_s});
    EXPECT_THROW(nowhere.execute(), ZelmaError);
}

TEST_F(QueryTest, DisconnectEndsTransactionsAndStatementsWhichWorkAgainAfterReconnecting) {
    // Leaves a cursor open in an active transaction, so the disconnect has both to end.
    selectOne(u"5"_s);
    Database& database = fixture->database();
    database.disconnect();
    EXPECT_FALSE(read->active());
    EXPECT_FALSE(query->prepared());
    ConnectionParameters parameters;
    parameters.userName = u"SYSDBA"_s;
    database.setConnectionParameters(parameters);
    database.connect();
    // Prepares the statement again and starts the transaction again; the SQL text and the
    // automatic start setting outlive the disconnect.
    query->execute();
    EXPECT_EQ(query->asInt(0), 5);
}

// Expects call to throw ZelmaError with that message.
template <typename Call> void ExpectRefused(Call&& call, const QString& message) {
    try {
        call();
        ADD_FAILURE() << "not refused: " << message.toStdString();
    } catch (const ZelmaError& error) {
        EXPECT_EQ(error.message(), message);
    }
}

// A query or transaction left behind by its owner ends its handles with the owner and then
// refuses to run, in any order of destruction.
TEST(QueryOwners, WhatOutlivesItsOwnerRefusesToRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Held by pointer so that the test can destroy it while its transactions and queries still
    // exist.
    auto database = std::make_unique<Database>();
    database->setDatabaseName(dir.filePath(u"owners.fdb"_s));
    ConnectionParameters parameters;
    parameters.userName = u"SYSDBA"_s;
    database->setConnectionParameters(parameters);
    database->create();
    const QString noTransaction = u"La transacción de la consulta ya no existe"_s;
    const QString noDatabase = u"La base de datos de la transacción ya no existe"_s;
    auto open = [](Query& query) {
        query.setAutoStartTransaction(true);
        query.setSql({u"select 1 from rdb$database"_s});
        query.execute();
        ASSERT_TRUE(query.isOpen());
    };

    // The transaction goes first, with its query's cursor open.
    auto transaction = std::make_unique<Transaction>(*database);
    auto query = std::make_unique<Query>(*transaction);
    open(*query);
    transaction.reset();
    EXPECT_FALSE(query->prepared());
    EXPECT_FALSE(query->isOpen());
    ExpectRefused([&] { query->execute(); }, noTransaction);
    ExpectRefused([&] { query->transaction(); }, noTransaction);
    query.reset();
    // The connection lost nothing by it.
    Transaction again(*database);
    Query fresh(again);
    open(fresh);
    EXPECT_EQ(fresh.asInt(0), 1);

    // The database goes first, under an active transaction and an open query.
    transaction = std::make_unique<Transaction>(*database);
    query = std::make_unique<Query>(*transaction);
    open(*query);
    ASSERT_TRUE(transaction->active());
    database.reset();
    EXPECT_FALSE(transaction->active());
    EXPECT_FALSE(query->prepared());
    EXPECT_FALSE(fresh.prepared());
    // The transaction object still exists here, so the message names the database; once the
    // transaction is gone too, the same call names the transaction instead.
    ExpectRefused([&] { query->execute(); }, noDatabase);
    ExpectRefused([&] { transaction->start(); }, noDatabase);
    // commit looks at whether the transaction is active before it looks for the database, hence
    // the different message.
    ExpectRefused([&] { transaction->commit(); }, u"La transacción no está activa"_s);
    transaction.reset();
    ExpectRefused([&] { query->execute(); }, noTransaction);
}

} // namespace
