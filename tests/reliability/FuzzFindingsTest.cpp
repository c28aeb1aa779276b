// Inputs the fuzz harnesses found to break a reader, replayed through the real code.
#include "TableStreamWriter.h"
#include "link/LinkTestSupport.h"
#include "recon/ComparisonTables.h"

#include <gtest/gtest.h>

namespace {

std::vector<WireValue> DocumentRow(int id, const QString& folio) {
    return {QString::number(id),       QStringLiteral("E"),
            QStringLiteral("Entrada"), folio,
            QStringLiteral("45422"),   QStringLiteral("N"),
            QStringLiteral("General"), QStringLiteral("2"),
            QStringLiteral("10.5")};
}

// A stream block of the server's nine columns holding the given documents.
QByteArray DocumentBlock(std::initializer_list<int> ids, bool first) {
    TableStreamWriter writer(DocumentColumns(), 100);
    for (int id : ids)
        writer.addRow(DocumentRow(id, QStringLiteral("F%1").arg(id)));
    QString text = writer.takeBlock();
    if (!first) // only the first block carries the definitions
        text = text.mid(DefinitionsText(DocumentColumns()).size());
    return Counted(PackedBlock(text));
}

QList<int> Ids(MemTable& table) {
    QList<int> ids;
    if (!table.isOpen())
        return ids;
    for (table.first(); !table.eof(); table.next())
        ids.append(table.asInt(field(Srv::id)));
    return ids;
}

} // namespace

// A row appended for values that never arrived was left pending in the server table, and the
// comparison's first cursor move posted it as an empty server document.
TEST(FuzzFindings, NoEmptyServerDocumentFromARowThatGotNoValues) {
    struct Case {
        const char* name;
        QByteArray stream;
        int acknowledgements; // the peer closes once it has them
        QList<int> ids;
        QStringList captions;
    };
    const QString lost = QStringLiteral("Error de conexión");
    const QList<Case> cases = {
        // The fuzzer's input: a length line without a number, then packed bytes as the
        // continuation line.
        {"no number, packed bytes as the word",
         QByteArray::fromBase64("QjcNCnjaM64xqMlMqTEEQr/EEiBmalDjnJ+XnFpQkg/kWda45edk5gNpgxq31OSM"
                                "RLBKotfiksSS0mKI6sSc3MTk1LwaY6CSgMSiksyUxOIa8xqQMcVAM9gNmRiZGCuY"
                                "GAFHPyWzRkYNCg=="),
         0,
         {},
         {}},
        {"first block followed by an unknown word",
         DocumentBlock({1, 2}, true) + Line("XX"),
         0,
         {},
         {}},
        {"second block without its continuation line",
         DocumentBlock({1, 2}, true) + Line("CC") + DocumentBlock({3}, false),
         1,
         {1, 2},
         {lost}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        f.peer.send(c.stream).awaitReceived(4 * c.acknowledgements).close();
        f.connect(true, 2000);
        const std::unique_ptr<MemTable> serverTable = MakeServerTable();
        f.link.ReceiveTable(*serverTable);
        EXPECT_TRUE(serverTable->isOpen());
        EXPECT_FALSE(serverTable->isEditing());
        EXPECT_FALSE(serverTable->controlsDisabled());
        EXPECT_EQ(Ids(*serverTable), c.ids);
        EXPECT_EQ(serverTable->recordCount(), c.ids.size());
        QStringList captions;
        for (const auto& box : f.ui.boxes)
            captions.append(box.caption);
        EXPECT_EQ(captions, c.captions);
        f.finish();
    }
}
