/*
 * Compares the bytes of the connection and transaction blocks with strings laid out by hand, so a
 * change in item order or in a length byte fails here. The connection cases fill a
 * ConnectionParameters and pass it to BuildConnectionBlock; no connection is opened.
 */
#include "db/ParameterBlocks.h"
#include "seams/Error.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (const int v : values)
        result.append(static_cast<char>(v));
    return result;
}

} // namespace

TEST(ParameterBlocks, ConnectionBlockHoldsTheItemsInOrderThenTheDialect) {
    ConnectionParameters parameters;
    parameters.userName = QStringLiteral("EXP_SYNC_USER");
    parameters.password = QStringLiteral("pw");
    parameters.roleName = QStringLiteral("USUARIO_MICROSIP");

    QByteArray expected = bytes({1, 48, 4}) + "NONE";
    // The second number is the size of the text that follows: EXP_SYNC_USER has 13 bytes.
    expected += bytes({28, 13}) + "EXP_SYNC_USER";
    expected += bytes({29, 2}) + "pw";
    expected += bytes({60, 16}) + "USUARIO_MICROSIP";
    expected += bytes({63, 4, 3, 0, 0, 0});
    EXPECT_EQ(BuildConnectionBlock(parameters), expected);
}

TEST(ParameterBlocks, ConnectionBlockLeavesOutEmptyItemsAndAddsForcedWritesOnlyWhenSet) {
    ConnectionParameters parameters;
    parameters.userName = QStringLiteral("SYSDBA");
    // An assigned false still writes an item, with value 0; left unassigned, as above, it writes
    // none.
    parameters.forcedWrites = false;
    const QByteArray expected = bytes({1, 48, 4}) + "NONE" + bytes({28, 6}) + "SYSDBA" +
                                bytes({63, 4, 3, 0, 0, 0}) + bytes({24, 4, 0, 0, 0, 0});
    EXPECT_EQ(BuildConnectionBlock(parameters), expected);
}

TEST(ParameterBlocks, TextsTravelInTheAnsiCodePageAndMustFitTheirLengthByte) {
    ConnectionParameters parameters;
    parameters.characterSet.clear();
    parameters.password = QStringLiteral("añ€");
    // With no character set or user name, the password item directly follows the first byte, which
    // mid skips.
    EXPECT_EQ(BuildConnectionBlock(parameters).mid(1, 5), bytes({29, 3, 'a', 0xF1, 0x80}));

    parameters.password = QString(255, u'x');
    EXPECT_NO_THROW(BuildConnectionBlock(parameters));
    parameters.password = QString(256, u'x');
    EXPECT_THROW(BuildConnectionBlock(parameters), ZelmaError);
}

TEST(ParameterBlocks, TransactionBlockIsWriteNowaitRecVersionReadCommitted) {
    EXPECT_EQ(BuildTransactionBlock(), bytes({3, 9, 7, 17, 15}));
}
