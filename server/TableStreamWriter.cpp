/*
 * Turns rows of values into the text blocks of a table stream. The constructor puts the column
 * definitions into the pending block, addRow() appends values, and takeBlock() hands over the text
 * and leaves an empty block, so the definitions are written once. The caller has to test
 * blockFull() before each row and take the block when it is full.
 */
#include "TableStreamWriter.h"

#include <cassert>

namespace {
const QChar kItemEnd = QLatin1Char('|');
const QChar kEscape = QChar(0x02);
const QChar kValueEnd = QChar(0x01);
const QChar kNull = QChar(0x03);
} // namespace

// The order must match the values that BranchCopy::documents() fills in by index.
const std::vector<WireColumn>& DocumentColumns() {
    static const std::vector<WireColumn> columns = {
        {WireFieldType::Integer, 0, QStringLiteral("id")},
        {WireFieldType::Text, 1, QStringLiteral("Nat")},
        {WireFieldType::Text, 50, QStringLiteral("Concepto")},
        {WireFieldType::Text, 9, QStringLiteral("Folio")},
        {WireFieldType::Date, 0, QStringLiteral("Fecha")},
        {WireFieldType::Text, 1, QStringLiteral("Estatus")},
        {WireFieldType::Text, 50, QStringLiteral("almacen")},
        {WireFieldType::Integer, 0, QStringLiteral("Partidas")},
        {WireFieldType::Currency, 0, QStringLiteral("Costo")},
    };
    return columns;
}

QString WireAmountText(qint64 tenThousandths, QChar decimalSeparator) {
    const bool negative = tenThousandths < 0;
    // Work on the magnitude as unsigned so that the most negative count survives.
    const quint64 magnitude =
        negative ? quint64(0) - quint64(tenThousandths) : quint64(tenThousandths);
    QString text = QString::number(magnitude / 10000);
    quint64 fraction = magnitude % 10000;
    if (fraction != 0) {
        // Padding restores leading zeros: 10500 leaves a fraction of 500, which becomes "0500" and
        // then "05", so the text is "1.05" with a point. As the fraction is not zero, trimming
        // always leaves a digit.
        QString digits = QString::number(fraction).rightJustified(4, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += decimalSeparator + digits;
    }
    return negative ? QLatin1Char('-') + text : text;
}

QString DefinitionsText(const std::vector<WireColumn>& columns) {
    QString text;
    for (const WireColumn& c : columns) {
        assert(!c.name.contains(kItemEnd) && !c.name.contains(QChar(0x07)) && !c.name.isEmpty());
        text += QString::number(int(c.type)) + kItemEnd + QString::number(c.size) + kItemEnd +
                c.name + kItemEnd;
    }
    // An empty item where the next type code would stand ends the list.
    return text + QChar(0x07);
}

// The end mark is 0x02 then 0x01. Doubling an 0x02 inside the text keeps it from being read as the
// start of that mark. An empty text is the end mark alone, so it stays distinct from null.
void AppendValueText(QString& block, const WireValue& value) {
    if (!value) {
        block += kNull;
    } else {
        for (const QChar ch : *value) {
            if (ch == kEscape)
                block += kEscape;
            block += ch;
        }
    }
    block += kEscape;
    block += kValueEnd;
}

TableStreamWriter::TableStreamWriter(std::vector<WireColumn> columns, int rowsPerBlock)
    : mColumns(std::move(columns)), mRowsPerBlock(rowsPerBlock) {
    assert(rowsPerBlock > 0 && !mColumns.empty());
    mBlock = DefinitionsText(mColumns);
}

void TableStreamWriter::addRow(const std::vector<WireValue>& values) {
    assert(values.size() == mColumns.size());
    assert(!blockFull());
    for (const WireValue& v : values)
        AppendValueText(mBlock, v);
    ++mRowsInBlock;
    ++mRowsTotal;
}

QString TableStreamWriter::takeBlock() {
    QString block;
    block.swap(mBlock);
    // Only the block's count restarts; mRowsTotal stays, so anyRow() remains true after earlier
    // blocks have been taken.
    mRowsInBlock = 0;
    return block;
}
