/*
 * Checks both directions of the stored password format. Reading goes from StoredPasswordSetting
 * through DecodeDigitGroups, which turns three digits into one character, to UnmaskText, which
 * drops four characters; ScramblePassword goes the other way and must be undone by that pair. The
 * setting comes from an environment variable when that is set, so tests that read it depend on the
 * process environment.
 */
#include "db/PasswordScheme.h"
#include "seams/Error.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

TEST(PasswordScheme, DigitGroupsGiveOneCharacterPerCompleteGroup) {
    const QString thirty = StoredPasswordSetting();
    ASSERT_EQ(thirty.size(), 30);
    const QString ten = DecodeDigitGroups(thirty);
    EXPECT_EQ(ten.size(), 10);
    // A 31st digit only advances the counter; it never starts a group.
    EXPECT_EQ(DecodeDigitGroups(thirty + u'7'), ten);
    // 29 digits are nine whole groups and two digits over, which are dropped without an error.
    EXPECT_EQ(DecodeDigitGroups(thirty.left(29)), ten.left(9));
    EXPECT_EQ(DecodeDigitGroups(QString()), QString());
    EXPECT_EQ(DecodeDigitGroups(QStringLiteral("12")), QString());
    for (const QChar c : ten)
        EXPECT_LE(c.unicode(), 255);
}

TEST(PasswordScheme, OnlyTheLowEightBitsOfAGroupCount) {
    // 257 is 256 + 1, so its low eight bits equal those of 001.
    EXPECT_EQ(DecodeDigitGroups(QStringLiteral("001")), DecodeDigitGroups(QStringLiteral("257")));
    // 767 is 2 * 256 + 255 and 513 is 2 * 256 + 1, so both texts decode to the codes 255 and 1.
    EXPECT_EQ(DecodeDigitGroups(QStringLiteral("255513")),
              DecodeDigitGroups(QStringLiteral("767001")));
    EXPECT_NE(DecodeDigitGroups(QStringLiteral("001")), DecodeDigitGroups(QStringLiteral("002")));
}

TEST(PasswordScheme, AGroupThatIsNotANumberIsAConversionError) {
    EXPECT_THROW(DecodeDigitGroups(QStringLiteral("12a")), ZelmaError);
    EXPECT_THROW(DecodeDigitGroups(QStringLiteral("001002x03")), ZelmaError);
    EXPECT_THROW(DecodeDigitGroups(QStringLiteral("contraseña.......")), ZelmaError);
}

TEST(PasswordScheme, UnmaskGivesFourCharactersFewerOrNothing) {
    EXPECT_EQ(UnmaskText(QString()), QString());
    EXPECT_EQ(UnmaskText(QStringLiteral("abcd")), QString());
    EXPECT_EQ(UnmaskText(QStringLiteral("abcde")).size(), 1);
    EXPECT_EQ(UnmaskText(QStringLiteral("abcdefghij")).size(), 6);
    // Everything from the first NUL on is cut before the length is looked at.
    EXPECT_EQ(UnmaskText(QString(u'\0') + QStringLiteral("abcdefghij")), QString());
    // The cut leaves three characters, fewer than the four that unmasking takes away, so the
    // result is empty.
    EXPECT_EQ(UnmaskText(QStringLiteral("abc") + QChar(u'\0') + QStringLiteral("defghij")),
              QString());
    EXPECT_EQ(UnmaskText(QStringLiteral("abcdefg") + QChar(u'\0') + QStringLiteral("xyz")),
              UnmaskText(QStringLiteral("abcdefg")));
}

TEST(PasswordScheme, UnmaskIgnoresTheThirdAndLastCharacters) {
    const QString base = QStringLiteral("K7pqrstuvZ");
    QString changed = base;
    changed[2] = u'#';
    changed[9] = u'!';
    EXPECT_EQ(UnmaskText(changed), UnmaskText(base));
    changed[3] = u'#';
    EXPECT_NE(UnmaskText(changed), UnmaskText(base));
}

TEST(PasswordScheme, TheBuiltInStoredValueDecodesToTheTrialPassword) {
    // The start script creates the server's user with this password; both must agree.
    qunsetenv("ZELMA_DB_PASSWORD_STORED");
    EXPECT_EQ(UnmaskText(DecodeDigitGroups(StoredPasswordSetting())), QStringLiteral("Tz8mQ4"));
    qputenv("ZELMA_DB_PASSWORD_STORED", "123");
    // The new value shows at once, so the setting is read from the environment at each call and
    // not kept from the first.
    EXPECT_EQ(StoredPasswordSetting(), QStringLiteral("123"));
    qunsetenv("ZELMA_DB_PASSWORD_STORED");
}

TEST(PasswordScheme, ScrambledPasswordsDecodeBackWhateverTheFreeChoices) {
    // The fixed seed repeats the same passwords and scrambling choices in each run, so a failing
    // round can be reproduced.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 120; ++round) {
        QString password;
        const int length = 1 + random.bounded(16);
        // Codes run from 1 to 255: zero would end the text in UnmaskText, and a larger code does
        // not fit the eight bits a group carries.
        for (int i = 0; i < length; ++i)
            password += QChar(static_cast<char16_t>(1 + random.bounded(255)));
        const QString stored = ScramblePassword(password, random);
        ASSERT_EQ(stored.size(), 3 * (length + 4));
        for (const QChar c : stored)
            ASSERT_TRUE(c.isDigit()) << stored.toStdString();
        ASSERT_EQ(UnmaskText(DecodeDigitGroups(stored)), password) << "round " << round;
    }
    // A six-character password gives the thirty digits the setting holds.
    EXPECT_EQ(ScramblePassword(QStringLiteral("abcdef"), random).size(), 30);
}

TEST(PasswordScheme, ScrambleRefusesCharactersTheDigitGroupsCannotCarry) {
    QRandomGenerator random(1);
    EXPECT_THROW(ScramblePassword(QStringLiteral("a€b"), random), ZelmaError);
    EXPECT_THROW(ScramblePassword(QStringLiteral("a") + QChar(u'\0'), random), ZelmaError);
}
