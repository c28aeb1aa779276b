#pragma once

#include "link/WireDate.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// The server's numbering of column types in a table stream's definitions. The client only
// counts the definitions, so these need only be stable.
enum class WireFieldType { Text = 1, Integer = 3, Currency = 7, Date = 9 };

struct WireColumn {
    WireFieldType type;
    int size; // characters, for text columns; 0 otherwise
    QString name;
};

// One value of a row; nullopt travels as null.
using WireValue = std::optional<QString>;

// The nine columns of a server document row, in the order the client fills them.
const std::vector<WireColumn>& DocumentColumns();

// Texts of the values as the client reads them back.
// An amount of ten-thousandths with the given decimal separator, at most four decimals and no
// trailing zeros.
QString WireAmountText(qint64 tenThousandths, QChar decimalSeparator);

// The definitions part that opens the first block: each column's type code, size and name,
// each item ended by "|", the list ended by an empty item.
QString DefinitionsText(const std::vector<WireColumn>& columns);
// One value with its end mark; 0x02 inside the text is escaped, null is the single 0x03.
void AppendValueText(QString& block, const WireValue& value);

// Gathers rows into block texts of at most rowsPerBlock rows; a row never spans two blocks
// and the first block carries the definitions.
class TableStreamWriter {
public:
    TableStreamWriter(std::vector<WireColumn> columns, int rowsPerBlock);

    bool blockFull() const { return mRowsInBlock >= mRowsPerBlock; }
    bool anyRow() const { return mRowsTotal > 0; }
    void addRow(const std::vector<WireValue>& values);
    // The pending block's text, unpacked; the writer starts the next block afterwards.
    QString takeBlock();

private:
    std::vector<WireColumn> mColumns;
    int mRowsPerBlock;
    int mRowsInBlock = 0;
    qint64 mRowsTotal = 0;
    QString mBlock;
};
