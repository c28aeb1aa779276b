/*
 * Plays wire streams into the table that MakeServerTable builds and checks what its typed fields
 * make of the texts: numbers, dates, currency, nulls and a value that does not fit. Document
 * writes the values of one row, and DocumentStream packs many such rows into counted blocks with a
 * continuation word after each. The peer's script is queued before connect() starts it,
 * ReceiveTable then fills the table, and finish() closes the client so that the peer's thread can
 * end. The last test sends a long stream and prints its timing.
 */
#include "LinkTestSupport.h"
#include "recon/ComparisonTables.h"

#include <QDate>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <iostream>

namespace {

// Follows the field order of the table. A value belongs to a column purely by its position, so
// Document has to supply nine values in this same order.
const QStringList ServerColumns = {"id",      "Nat",     "Concepto", "Folio", "Fecha",
                                   "Estatus", "almacen", "Partidas", "Costo"};

QString Document(int id, const QString& concepto, const QString& folio, const QString& day,
                 const QString& store, const QString& lines, const QString& amount) {
    // Nat and Estatus are fixed to "E" and "N"; the other seven values come from the caller.
    return Values({QString::number(id), QStringLiteral("E"), concepto, folio, day,
                   QStringLiteral("N"), store, lines, amount});
}

// A stream of `rows` documents in blocks of `perBlock`, with the acknowledgements the client
// answers with acknowledgements; the packed blocks are returned too.
QByteArray DocumentStream(int rows, int perBlock, QList<QByteArray>* blocks) {
    QByteArray stream;
    // With 25 rows in blocks of 10 the blocks start at 0, 10 and 20, and the last one holds 5
    // rows.
    for (int start = 0; start < rows; start += perBlock) {
        // The column definitions go into the first block alone; later blocks carry on with bare
        // values.
        QString text = start == 0 ? Definitions(ServerColumns) : QString();
        for (int i = start; i < std::min(rows, start + perBlock); ++i)
            text += Document(i + 1, QStringLiteral("Entrada por compra"),
                             QStringLiteral("A%1").arg(i, 8, 10, QLatin1Char('0')),
                             QString::number(45000 + i % 300), QStringLiteral("General"),
                             QString::number(i % 17), QStringLiteral("%1.25").arg(i % 9973));
        const QByteArray packed = PackedBlock(text);
        blocks->append(packed);
        // The test uses >= so that an exact multiple ends on a full block: 20 rows by 10 give "FF"
        // after the block starting at 10, with no empty block behind it.
        stream += Counted(packed) + Line(start + perBlock >= rows ? "FF" : "CC");
    }
    return stream;
}

} // namespace

TEST(ServerTableStream, FillsTheServerDocumentRowByPosition) {
    auto serverTable = MakeServerTable();
    const QString first =
        Definitions(ServerColumns) + Document(101, QStringLiteral("Salida a sucursal Ñandú"),
                                              QStringLiteral("A00000012"), QStringLiteral("45000"),
                                              QStringLiteral("General"), QStringLiteral("3"),
                                              QStringLiteral("1234.5678"));
    // Holds the special forms: a day number with a fraction, the 0x03 null mark for almacen and an
    // empty text for Partidas.
    const QString second =
        Values({QStringLiteral("102"), QStringLiteral("S"), QStringLiteral("Traspaso"),
                QStringLiteral("B7"), QStringLiteral("45001.75"), QStringLiteral("C"),
                QString(QChar(0x03)), QString(), QStringLiteral("0")});
    LinkFixture f;
    // The second block is held back until 4 bytes have arrived, the size of one acknowledgement. A
    // client that did not acknowledge the first block would run into its time-out.
    f.peer.send(Counted(PackedBlock(first)))
        .sendLine("CC")
        .awaitReceived(4)
        .send(Counted(PackedBlock(second)))
        .sendLine("FF");
    f.connect();
    f.link.ReceiveTable(*serverTable);
    f.finish();
    // value(0) gives a default box when the list is empty, so the message can be built without an
    // index check.
    ASSERT_TRUE(f.ui.boxes.isEmpty()) << f.ui.boxes.value(0).text.toStdString();
    ASSERT_TRUE(serverTable->isOpen());
    ASSERT_EQ(serverTable->recordCount(), 2);
    EXPECT_FALSE(serverTable->controlsDisabled());

    serverTable->first();
    EXPECT_EQ(serverTable->asInt(field(Srv::id)), 101);
    EXPECT_EQ(serverTable->asText(field(Srv::Nat)), QStringLiteral("E"));
    EXPECT_EQ(serverTable->asText(field(Srv::Concepto)), QStringLiteral("Salida a sucursal Ñandú"));
    EXPECT_EQ(serverTable->asText(field(Srv::Folio)), QStringLiteral("A00000012"));
    // Day numbers count from 30 December 1899, which makes 45000 the 15th of March 2023.
    EXPECT_EQ(serverTable->asDate(field(Srv::Fecha)), QDate(2023, 3, 15));
    EXPECT_EQ(serverTable->asText(field(Srv::almacen)), QStringLiteral("General"));
    EXPECT_EQ(serverTable->asInt(field(Srv::Partidas)), 3);
    // Currency counts ten-thousandths: 1234.5678 is held as 12345678, without rounding through a
    // floating-point number.
    EXPECT_EQ(serverTable->asCurrency(field(Srv::Costo)), Currency{12345678});
    // Fields past the received columns keep their declared defaults.
    EXPECT_TRUE(serverTable->asBool(field(Srv::Sel)));

    serverTable->next();
    EXPECT_EQ(serverTable->asInt(field(Srv::id)), 102);
    // The fraction of 45001.75 is the time of day and does not move the date.
    EXPECT_EQ(serverTable->asDate(field(Srv::Fecha)), QDate(2023, 3, 16));
    EXPECT_TRUE(serverTable->isNull(field(Srv::almacen)));
    // An empty text leaves a numeric field null.
    EXPECT_TRUE(serverTable->isNull(field(Srv::Partidas)));
    EXPECT_EQ(serverTable->asCurrency(field(Srv::Costo)), Currency{0});
}

// "tres" arrives in Partidas, a whole-number field, after earlier fields of the row have been
// filled. The unfinished row must not survive, and the displays must be resumed on this path too.
TEST(ServerTableStream, ValueTheFieldRejectsClosesTheTable) {
    auto serverTable = MakeServerTable();
    LinkFixture f;
    f.peer
        .send(Counted(PackedBlock(Definitions(ServerColumns) +
                                  Document(1, QStringLiteral("x"), QStringLiteral("A1"),
                                           QStringLiteral("45000"), QStringLiteral("g"),
                                           QStringLiteral("tres"), QStringLiteral("1")))))
        .sendLine("FF");
    f.connect();
    f.link.ReceiveTable(*serverTable);
    f.finish();
    EXPECT_FALSE(serverTable->isOpen());
    EXPECT_FALSE(serverTable->controlsDisabled());
    ASSERT_EQ(f.ui.boxes.size(), 1);
    EXPECT_EQ(f.ui.boxes[0].caption, QStringLiteral("Error al recibir los datos"));
}

// A large stream costs little more than inflating its blocks and filling the table.
TEST(ServerTableStream, LargeStreamInBlocksOfTenThousand) {
    // The function returns 0 when the variable is unset or not a number, so those cases, like a
    // negative value, use 200000.
    const int rows = qEnvironmentVariableIntValue("ZELMA_STREAM_ROWS") > 0
                         ? qEnvironmentVariableIntValue("ZELMA_STREAM_ROWS")
                         : 200000;
    QList<QByteArray> blocks;
    const QByteArray stream = DocumentStream(rows, 10000, &blocks);

    QElapsedTimer timer;
    timer.start();
    qsizetype inflated = 0;
    // Inflating the blocks alone gives a baseline to compare the receive time with. Both times are
    // printed and not asserted, so a slow machine does not fail the test.
    for (const QByteArray& block : blocks)
        inflated += InflateBytes(block).size();
    const qint64 inflateMs = timer.elapsed();

    auto serverTable = MakeServerTable();
    LinkFixture f;
    f.link.readTimeoutMs = 10000;
    f.peer.send(stream);
    // connect() sets the read time-out from its argument, so the longer value has to be passed
    // here; its default would put 3000 back.
    f.connect(true, 10000);
    timer.restart();
    f.link.ReceiveTable(*serverTable);
    const qint64 receiveMs = timer.elapsed();
    const QByteArray acknowledgements = f.finish();

    ASSERT_TRUE(f.ui.boxes.isEmpty()) << f.ui.boxes.value(0).text.toStdString();
    EXPECT_EQ(serverTable->recordCount(), rows);
    // Every block but the last is answered with 4 bytes: 200000 rows make 20 blocks and 76 bytes.
    EXPECT_EQ(acknowledgements.size(), 4 * (blocks.size() - 1));
    serverTable->first();
    EXPECT_EQ(serverTable->asInt(field(Srv::id)), 1);
    std::cout << rows << " rows, " << inflated / 1024 << " KiB of text: inflate " << inflateMs
              << " ms, receive " << receiveMs << " ms\n";
}
