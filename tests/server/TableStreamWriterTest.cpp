/*
 * Pins the exact text that goes on the wire for a table: the column definitions, single values,
 * whole blocks of rows, and amounts and dates. The block test puts together the pieces that the
 * definition and value tests check alone, so a change to either format also shows up there.
 * Control characters are built from their codes with ch(), which keeps them visible in the
 * expected strings.
 */
#include "TableStreamWriter.h"

#include <gtest/gtest.h>

namespace {

QString ch(int code) {
    return QString(QChar(code));
}
// Closes every value, null and empty ones included. A code 2 inside a value is doubled, so a
// reader going left to right can tell it from the one that starts this pair.
const QString kEnd = ch(2) + ch(1);

std::vector<WireColumn> twoColumns() {
    return {{WireFieldType::Integer, 0, QStringLiteral("id")},
            {WireFieldType::Text, 9, QStringLiteral("Folio")}};
}

} // namespace

TEST(TableStreamWriter, DefinitionsAreTypeSizeNameThenAnEmptyItem) {
    // Each column gives three items, each closed by a bar: Integer, 0, id becomes 3|0|id|. Code 7
    // comes once, after the last column.
    EXPECT_EQ(DefinitionsText(twoColumns()), QStringLiteral("3|0|id|1|9|Folio|") + ch(7));
    // The document columns in the order the client's table declares them.
    QStringList names;
    for (const WireColumn& c : DocumentColumns())
        names << c.name;
    EXPECT_EQ(names.join(QLatin1Char(',')),
              u"id,Nat,Concepto,Folio,Fecha,Estatus,almacen,Partidas,Costo");
}

TEST(TableStreamWriter, ValuesAreEndedEscapedAndNull) {
    // A null QString is still a value and gives only the ending; std::nullopt alone gives code 3.
    // Only code 2 is escaped: bars, code 1 and code 7 pass through as they are.
    struct Case {
        WireValue value;
        QString wire;
    } cases[] = {
        {QStringLiteral("abc"), QStringLiteral("abc") + kEnd},
        {QString(), kEnd},
        {std::nullopt, ch(3) + kEnd},
        {ch(2), ch(2) + ch(2) + kEnd},
        {QStringLiteral("a") + ch(2) + ch(1) + QStringLiteral("b"),
         QStringLiteral("a") + ch(2) + ch(2) + ch(1) + QStringLiteral("b") + kEnd},
        {QStringLiteral("x|y") + ch(7), QStringLiteral("x|y") + ch(7) + kEnd},
    };
    for (const Case& c : cases) {
        // AppendValueText adds to what the block holds, so each case starts with an empty one.
        QString block;
        AppendValueText(block, c.value);
        EXPECT_EQ(block, c.wire) << (c.value ? c.value->toStdString() : "null");
    }
}

TEST(TableStreamWriter, RowsNeverSpanBlocksAndOnlyTheFirstCarriesDefinitions) {
    TableStreamWriter writer(twoColumns(), 2);
    EXPECT_FALSE(writer.anyRow());
    std::vector<QString> blocks;
    for (int i = 1; i <= 5; ++i) {
        // Asking before the row is added means a full block is taken only when another row
        // follows. Five rows at two per block leave as 2, 2 and 1, the last one taken after the
        // loop.
        if (writer.blockFull())
            blocks.push_back(writer.takeBlock());
        writer.addRow({QString::number(i), QStringLiteral("F%1").arg(i)});
    }
    blocks.push_back(writer.takeBlock());
    // Still true although takeBlock() has emptied the writer: it covers all rows so far, not the
    // current block.
    EXPECT_TRUE(writer.anyRow());
    // Stops the test here on a wrong count, since the indexing below would run past the end.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], DefinitionsText(twoColumns()) + QStringLiteral("1") + kEnd +
                             QStringLiteral("F1") + kEnd + QStringLiteral("2") + kEnd +
                             QStringLiteral("F2") + kEnd);
    EXPECT_EQ(blocks[1], QStringLiteral("3") + kEnd + QStringLiteral("F3") + kEnd +
                             QStringLiteral("4") + kEnd + QStringLiteral("F4") + kEnd);
    EXPECT_EQ(blocks[2], QStringLiteral("5") + kEnd + QStringLiteral("F5") + kEnd);
    // Every block ends with a separator, since the client never reads a block's last
    // character into a value.
    for (const QString& b : blocks)
        EXPECT_TRUE(b.endsWith(ch(1)));
}

TEST(TableStreamWriter, AmountsAndDates) {
    // Counts are ten-thousandths: 12345600 is 1234.5600, written without its trailing zeros, and
    // 10000 loses the separator too. The smallest qint64 has no positive counterpart, so its sign
    // can't be removed by negating it in that type.
    struct Amount {
        qint64 count;
        const char16_t* text;
    } amounts[] = {
        {0, u"0"},
        {12345600, u"1234.56"},
        {10000, u"1"},
        {1, u"0.0001"},
        {-100, u"-0.01"},
        {-123456789, u"-12345.6789"},
        {1002500, u"100.25"},
        {std::numeric_limits<qint64>::min(), u"-922337203685477.5808"},
    };
    for (const Amount& a : amounts) {
        const QString text = QString::fromUtf16(a.text);
        EXPECT_EQ(WireAmountText(a.count, u'.'), text) << a.count;
        // A branch whose number format uses the comma gets the same digits with it.
        EXPECT_EQ(WireAmountText(a.count, u','), QString(text).replace(u'.', u',')) << a.count;
    }

    // Days are counted from 30 December 1899, and earlier dates go negative.
    EXPECT_EQ(DaySerialText(QDate(2020, 1, 1)), u"43831");
    EXPECT_EQ(DaySerialText(QDate(1899, 12, 30)), u"0");
    EXPECT_EQ(DaySerialText(QDate(1899, 12, 29)), u"-1");
}
