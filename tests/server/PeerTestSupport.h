/*
 * Provides the two ends of a peer conversation for the tests. PeerTest writes two branch databases
 * and a configuration, and startServer runs a ReplicationServer on them, with its log lines going
 * to a LogRecorder. ToolClient drives the client's side over a loopback connection. What arrives
 * is turned by ReceivedDocuments into the same map that ExpectedDocuments computes from the
 * documents written, so the two can be compared directly. Tests change the configuration after
 * SetUp and before startServer.
 */
#pragma once

#include "PeerConfig.h"
#include "ReplicationServer.h"
#include "fixture/CompanyFixture.h"
#include "link/Codecs.h"
#include "link/HandshakeTexts.h"
#include "link/ServerConversation.h"
#include "recon/ComparisonTables.h"
#include "support/ScriptedUserInterface.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>

// Collects the peer's log lines from every conversation thread.
class LogRecorder {
public:
    // The returned function keeps a pointer to this recorder, which therefore has to outlive
    // whatever holds the sink. It may be called from several threads at once, hence the lock.
    PeerLogSink sink() {
        return [this](const QString& line) {
            const std::lock_guard lock(mMutex);
            mLines << line;
        };
    }
    // Hands out a copy, so callers can walk the lines without the lock while conversations go on
    // logging.
    QStringList lines() const {
        const std::lock_guard lock(mMutex);
        return mLines;
    }
    // Waits for a line that contains the text; the line, or empty after the time-out.
    QString waitFor(const QString& text, int timeoutMs = 5000) const {
        QElapsedTimer timer;
        timer.start();
        // The record is searched at least once, even with a time-out of 0, and from its beginning,
        // so a matching line logged before the call counts as well.
        do {
            for (const QString& line : lines())
                if (line.contains(text))
                    return line;
            // The lock is not held during the sleep, so the server's threads can add the awaited
            // line.
            QThread::msleep(10);
        } while (timer.elapsed() < timeoutMs);
        return {};
    }

private:
    // Mutable, so that the const readers can lock it.
    mutable std::mutex mMutex;
    QStringList mLines;
};

// A branch copy made by the generator, with the documents written into it.
struct BranchCopyFixture {
    QString id;
    QString secret;
    QString path;
    // The expected results are computed from this list, so the ids in it must be those the
    // database gave.
    QList<FixtureDocument> documents;
};

// What the server must send for a document: the branch query's row as the client's table
// keeps it.
struct ExpectedDocument {
    QString nature, conceptName, folio, cancelled, warehouse;
    QDate date;
    int lines = 0;
    // The cost in units of 1/10000, an integer, so that sums compare exactly.
    qint64 tenThousandths = 0;
};

// Computes the answer independently of the server: filters the written documents, cuts the texts
// to the widths of the client's table and adds up the lines. The result is keyed by document id,
// so the order of the rows does not matter.
inline std::map<int, ExpectedDocument> ExpectedDocuments(const QList<FixtureDocument>& documents,
                                                         QDate from, QDate to) {
    std::map<int, ExpectedDocument> expected;
    for (const FixtureDocument& d : documents) {
        // Both ends of the range are included, and a reversed range leaves nothing.
        if (d.date < from || d.date > to || d.lineCents.isEmpty())
            continue; // outside the range, or without lines: the inner join leaves it out
        // The values follow the order of the struct's fields. Five of them are strings side by
        // side, so two swapped ones would still compile.
        ExpectedDocument e{d.nature,
                           d.conceptName.left(50),
                           d.folio.left(9),
                           d.cancelled,
                           d.warehouse.left(50),
                           d.date,
                           int(d.lineCents.size()),
                           0};
        // A cent is 100 units: lines of -250 and 5 cents give -24500.
        for (const qint64 cents : d.lineCents)
            e.tenThousandths += cents * 100;
        expected[d.id] = e;
    }
    return expected;
}

// Walks the table from its first row and leaves the cursor at the end. A repeated id would
// overwrite the earlier row, so the map's size counts distinct documents.
inline std::map<int, ExpectedDocument> ReceivedDocuments(MemTable& table) {
    std::map<int, ExpectedDocument> received;
    for (table.first(); !table.eof(); table.next()) {
        // The order must match the struct's fields, as in ExpectedDocuments. The raw currency
        // units are taken as they are, since they have the same scale as tenThousandths.
        ExpectedDocument e{
            table.asText(field(Srv::Nat)),     table.asText(field(Srv::Concepto)),
            table.asText(field(Srv::Folio)),   table.asText(field(Srv::Estatus)),
            table.asText(field(Srv::almacen)), table.asDate(field(Srv::Fecha)),
            table.asInt(field(Srv::Partidas)), table.asCurrency(field(Srv::Costo)).units};
        received[table.asInt(field(Srv::id))] = e;
    }
    return received;
}

// Compares the whole struct; comparing two maps of documents relies on it as well. A new field has
// to be added here, or differences in it pass unnoticed.
inline bool operator==(const ExpectedDocument& a, const ExpectedDocument& b) {
    return a.nature == b.nature && a.conceptName == b.conceptName && a.folio == b.folio &&
           a.cancelled == b.cancelled && a.warehouse == b.warehouse && a.date == b.date &&
           a.lines == b.lines && a.tenThousandths == b.tenThousandths;
}

// Lets gtest print a readable document when a comparison fails.
inline std::ostream& operator<<(std::ostream& os, const ExpectedDocument& e) {
    return os << "{" << e.nature.toStdString() << "|" << e.conceptName.toStdString() << "|"
              << e.folio.toStdString() << "|" << e.date.toString(Qt::ISODate).toStdString() << "|"
              << e.cancelled.toStdString() << "|" << e.warehouse.toStdString() << "|" << e.lines
              << "|" << e.tenThousandths << "}";
}

// The day number the client sends for a date.
inline QString DayNumber(QDate date) {
    // Counts from 30 December 1899, the day that DateFromDaySerial takes as 0: 1 January 2020
    // gives 43831.
    return QString::number(QDate(1899, 12, 30).daysTo(date));
}

// The tool's side of a conversation, as the window runs it, with the secret of a branch in
// its settings tree.
class ToolClient {
public:
    // The reader captures this and looks up mSecret when it is called, so the client must stay at
    // its address. Tests that keep several hold them through unique_ptr.
    explicit ToolClient(const QString& secret, int readTimeoutMs = 10000) {
        conversation.setSettingReader(
            [this](const QString& top, const QString& sub, const QString& name) {
                // Answers the handshake's setting alone; other settings read as empty.
                return top == HandshakeSettingTop() && sub == HandshakeSettingSub() &&
                               name == HandshakeSettingName()
                           ? HandshakeSettingValue(mSecret)
                           : QString();
            });
        conversation.readTimeoutMs = readTimeoutMs;
        mSecret = secret;
    }
    bool open(int port) {
        return conversation.OpenConversation(QStringLiteral("127.0.0.1"), QString::number(port),
                                             ServerConversation::OpenStyle::Search);
    }
    // "ZELMA" with its five lines; the reply fills a server table.
    std::unique_ptr<MemTable> fetch(const QString& branch, QDate from, QDate to,
                                    const QString& branchList = QStringLiteral("12,7")) {
        // The server reads these lines by position: the branch, the encoded branch list, the first
        // and last day, and the closing word, which is matched with its case.
        conversation.SendCommand(QStringLiteral("ZELMA"),
                                 {branch, EncodeText(branchList), DayNumber(from), DayNumber(to),
                                  QStringLiteral("Quorel")});
        auto table = MakeServerTable();
        // An answer without documents still leaves the table open, with no rows.
        conversation.ReceiveTable(*table);
        return table;
    }
    // The answer is a single plain line, such as "ok", not a table.
    QString requestDocument(const QString& id) {
        conversation.SendCommand(QStringLiteral("INV-ID"), {id});
        return conversation.ReadLine();
    }

    // Declared before conversation, which is constructed with a reference to it and is destroyed
    // first.
    ScriptedUserInterface ui;
    ServerConversation conversation{ui};

private:
    QString mSecret;
};

// A peer serving two branch copies on an ephemeral loopback port.
class PeerTest : public ::testing::Test {
protected:
    // UTF-8 bytes, so they are converted with fromUtf8. The final ñ takes a secret outside ASCII
    // through the handshake.
    static constexpr const char* kSecret12 = "sucursal doce, clave ñ";
    static constexpr const char* kSecret7 = "otra clave";

    // Prepares the databases and the configuration but starts nothing, so that a test can still
    // change settings such as the block size or the ping interval.
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        branch12.id = QStringLiteral("12");
        branch12.secret = QString::fromUtf8(kSecret12);
        branch12.path = mDir.filePath(QStringLiteral("b12.fdb"));
        {
            // The fixture has its own scope and is closed at the end of it, before a server opens
            // the same file.
            CompanyFixture fixture(branch12.path);
            GeneratorOptions options;
            options.seed = 12;
            options.documents = 23;
            options.from = QDate(2024, 3, 1);
            options.to = QDate(2024, 3, 31);
            branch12.documents = fixture.generate(options);
            // The cases the client's table cuts or must keep exactly.
            const QList<FixtureDocument> special = {
                {0,
                 QStringLiteral("Concepto con un nombre bastante más largo que cincuenta "
                                "caracteres"),
                 QStringLiteral("ABCDEFGHI"),
                 QDate(2024, 3, 15),
                 QStringLiteral("S"),
                 QStringLiteral("Almacén con un nombre bastante más largo que cincuenta letras"),
                 {1999, 1},
                 QStringLiteral("S")},
                {0,
                 QStringLiteral("Ajuste"),
                 QStringLiteral("1"),
                 QDate(2024, 3, 1),
                 QStringLiteral("N"),
                 QStringLiteral("Bodega"),
                 {-250, 5},
                 QStringLiteral("E")},
                {0,
                 QStringLiteral("ajuste"),
                 QStringLiteral("1"),
                 QDate(2024, 3, 31),
                 QStringLiteral("N"),
                 QStringLiteral("Bodega"),
                 {100000000},
                 QStringLiteral("E")},
                // Without detail lines: the branch query leaves it out on both sides.
                {0,
                 QStringLiteral("Ajuste"),
                 QStringLiteral("2"),
                 QDate(2024, 3, 2),
                 QStringLiteral("N"),
                 QStringLiteral("Bodega"),
                 {},
                 QStringLiteral("E")},
                // Outside the range asked for below.
                {0,
                 QStringLiteral("Ajuste"),
                 QStringLiteral("3"),
                 QDate(2024, 4, 1),
                 QStringLiteral("N"),
                 QStringLiteral("Bodega"),
                 {700},
                 QStringLiteral("E")},
            };
            // Works on copies, because the list is const and its ids are 0. addDocument returns
            // the real id, which is stored before the document joins the expected ones.
            for (FixtureDocument d : special) {
                d.id = fixture.addDocument(d);
                branch12.documents << d;
            }
            fixture.close();
        }
        branch7.id = QStringLiteral("7");
        branch7.secret = QString::fromUtf8(kSecret7);
        branch7.path = mDir.filePath(QStringLiteral("b7.fdb"));
        {
            CompanyFixture fixture(branch7.path);
            FixtureDocument d{0,
                              QStringLiteral("Entrada"),
                              QStringLiteral("70"),
                              QDate(2024, 3, 5),
                              QStringLiteral("N"),
                              QStringLiteral("Norte"),
                              {1234},
                              QStringLiteral("E")};
            d.id = fixture.addDocument(d);
            branch7.documents << d;
            fixture.close();
        }
        // Port 0 lets the system choose a free port, so test runs side by side do not collide. The
        // number is read from the server after its start.
        config.port = 0;
        config.blockSize = 1000;
        config.idleTimeoutMs = 3000;
        config.pingIntervalMs = 0;
        config.requestsDatabase = mDir.filePath(QStringLiteral("requests.fdb"));
        // Given by position: id, database path, secret.
        config.branches = {{branch12.id, branch12.path, branch12.secret},
                           {branch7.id, branch7.path, branch7.secret}};
    }

    // Stops the server before the members go. mDir is declared last and so is destroyed first,
    // which would remove the databases while the server still had them open. The pointer is null
    // in a test that never calls startServer.
    void TearDown() override {
        if (server)
            server->stop();
    }

    void startServer() {
        server = std::make_unique<ReplicationServer>(config, log.sink());
        server->start();
        // An ASSERT in a helper returns from the helper alone; the calling test goes on, marked as
        // failed.
        ASSERT_GT(server->port(), 0);
    }

    // No log line may ever carry a secret.
    void expectNoSecretInLog() const {
        for (const QString& line : log.lines()) {
            EXPECT_FALSE(line.contains(branch12.secret)) << line.toStdString();
            EXPECT_FALSE(line.contains(branch7.secret)) << line.toStdString();
        }
    }

    QString tempPath(const QString& name) const { return mDir.filePath(name); }

    BranchCopyFixture branch12;
    BranchCopyFixture branch7;
    PeerConfig config;
    LogRecorder log;
    std::unique_ptr<ReplicationServer> server;

private:
    QTemporaryDir mDir;
};

// Waits until the server has closed its side: the next read finds the connection closed.
inline bool ServerClosed(TcpSocket& socket, int timeoutMs = 5000) {
    // Reads and discards whatever was sent before the close. An error of 0 means that data came,
    // so the loop goes on; another error, such as a time-out, gives false.
    for (;;) {
        // The time-out applies to a single read, not to the whole wait.
        socket.RecvString(timeoutMs);
        if (socket.LastError() == WsaError::ConnectionReset)
            return true;
        if (socket.LastError() != 0)
            return false;
    }
}
