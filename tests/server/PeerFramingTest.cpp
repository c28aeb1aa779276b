/*
 * Pins down the bytes that peer and client exchange, and the checks on what a client sends,
 * without starting a server. Replies and table blocks are built by the peer's functions and taken
 * apart here, while parameter blocks are packed here as a client would and handed to the peer's
 * unpacking. Input that breaks the format ends in ClientDropped, and the plain predicates for
 * branch lists and secrets return false instead.
 */
#include "PeerChannel.h"
#include "PeerConversation.h"
#include "link/Codecs.h"
#include "platform/AnsiCodePage.h"

#include <gtest/gtest.h>

TEST(PeerFraming, ReplyIsMsgLengthAndEncodedPackedText) {
    for (const QString& text : {QStringLiteral("Acceso denegado"), QString(),
                                QStringLiteral("línea uno\r\nlínea dos\r\n")}) {
        // The layout is "MSG", the payload's length in decimal and the payload, the first two each
        // closed by a line end.
        const QByteArray bytes = ReplyBytes(text);
        ASSERT_TRUE(bytes.startsWith("MSG\r\n"));
        // The search starts at 5 to skip "MSG" and its own line end.
        const qsizetype lineEnd = bytes.indexOf("\r\n", 5);
        const QByteArray wire = bytes.mid(lineEnd + 2);
        // The length counts the encoded bytes that follow, not the characters of the original
        // text.
        EXPECT_EQ(bytes.mid(5, lineEnd - 5).toInt(), wire.size());
        // The payload stays free of line ends even when the text has them, as the third sample
        // does.
        EXPECT_FALSE(wire.contains('\r') || wire.contains('\n'));
        EXPECT_EQ(DecompressText(DecodeText(FromAnsi(wire))), text);
    }
}

TEST(PeerFraming, TableBlockIsLengthBytesAndContinuationWord) {
    // The seven bytes include a line end and a zero, so a reader must go by the length. The size
    // is passed explicitly because the constructor would otherwise stop at the zero.
    const QByteArray packed("\x78\xda\r\n\x00zz", 7);
    // CC announces a further block and FF marks the last. The length covers the packed bytes
    // alone, not the word after them.
    EXPECT_EQ(TableBlockBytes(packed, false), QByteArray("7\r\n") + packed + "CC\r\n");
    EXPECT_EQ(TableBlockBytes(packed, true), QByteArray("7\r\n") + packed + "FF\r\n");
}

TEST(PeerFraming, ParameterBlockAsTheClientPacksIt) {
    const auto wireOf = [](const QString& text) {
        return ToAnsi(EncodeText(CompressText(text, CompressionLevel::Maximum)));
    };
    // The line end after the last value must not produce a fourth, empty entry.
    EXPECT_EQ(UnpackParameterBlock(wireOf(QStringLiteral("12\r\nñ,2\r\nQuorel\r\n")), 1024),
              (QStringList{QStringLiteral("12"), QStringLiteral("ñ,2"), QStringLiteral("Quorel")}));
    EXPECT_TRUE(UnpackParameterBlock(wireOf(QString()), 1024).isEmpty());
    EXPECT_THROW(UnpackParameterBlock("this is no block", 1024), ClientDropped);

    // A small block that inflates far beyond the bound is refused, not followed.
    const QByteArray bomb =
        DeflateBytes(QByteArray(4 * 1024 * 1024, 'a'), CompressionLevel::Maximum);
    // Confirms the premise: 4 MiB of one repeated byte pack into less than 8 KiB.
    ASSERT_LT(bomb.size(), 8 * 1024);
    const QByteArray bombWire = ToAnsi(EncodeText(FromAnsi(bomb)));
    try {
        UnpackParameterBlock(bombWire, 1024 * 1024);
        FAIL() << "an oversized block was unpacked";
    } catch (const ClientDropped& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("more than 1048576 bytes")));
    }
    // The bound is inclusive: output of exactly the permitted size passes.
    EXPECT_EQ(InflateBounded(bomb, 4 * 1024 * 1024).size(), 4 * 1024 * 1024);
}

TEST(PeerFraming, DayNumbersBranchListsAndSecrets) {
    // Day 0 is 30 December 1899, so 43831 is 1 January 2020. A fraction after a point or a comma
    // is dropped, and 2958465 is the last day accepted.
    struct Day {
        const char* text;
        QDate date; // invalid: refused
    } days[] = {
        {"43831", QDate(2020, 1, 1)},
        {"43831.75", QDate(2020, 1, 1)},
        {"43831,5", QDate(2020, 1, 1)},
        {"0", QDate(1899, 12, 30)},
        {"2958465", QDate(9999, 12, 31)},
        {"2958466", QDate()},
        {"-1", QDate()},
        {"", QDate()},
        {"4e4", QDate()},
        {"43831 ", QDate()},
        {"99999999", QDate()},
        {"1.2.3", QDate()},
    };
    for (const Day& d : days) {
        if (d.date.isValid()) {
            EXPECT_EQ(DateFromDaySerial(QString::fromLatin1(d.text)), d.date) << d.text;
        } else {
            EXPECT_THROW(DateFromDaySerial(QString::fromLatin1(d.text)), ClientDropped) << d.text;
        }
    }

    // An empty list is valid; a separator without a number on both sides is not.
    for (const char* good : {"", "1", "1,2,30"})
        EXPECT_TRUE(IsBranchList(QString::fromLatin1(good))) << good;
    for (const char* bad : {",", "1,", ",1", "1,,2", "1;2", "a", "1, 2", "' or 1=1 --"})
        EXPECT_FALSE(IsBranchList(QString::fromLatin1(bad))) << bad;

    EXPECT_TRUE(SameSecret(QStringLiteral("clave"), QStringLiteral("clave")));
    EXPECT_FALSE(SameSecret(QStringLiteral("clave"), QStringLiteral("Clave")));
    // Tried in both directions, so that a comparison over the shorter length would be noticed.
    EXPECT_FALSE(SameSecret(QStringLiteral("clave"), QStringLiteral("clave2")));
    EXPECT_FALSE(SameSecret(QStringLiteral("clave2"), QStringLiteral("clave")));
    EXPECT_FALSE(SameSecret(QString(), QStringLiteral("x")));
}

TEST(PeerFraming, LogQuotesAreShortAndPrintable) {
    // Control characters appear as \x and two hex digits, so a client cannot break a log line.
    EXPECT_EQ(QuoteForLog("HOLA\r\x01"), QStringLiteral("\"HOLA\\x0d\\x01\""));
    const QString long_ = QuoteForLog(QByteArray(5000, 'x'));
    EXPECT_LT(long_.size(), 80);
    EXPECT_TRUE(long_.contains(QStringLiteral("5000 bytes")));
}
