/*
 * Checks that the conversions between bytes and characters, for whole strings and single values,
 * lose no byte and replace a character the page lacks.
 */
#include "platform/AnsiCodePage.h"

#include <gtest/gtest.h>

TEST(AnsiCodePage, EveryByteRoundTripsThroughOneCharacter) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = FromAnsi(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ToAnsi(text), all);
    // One to one: no two bytes share a character.
    for (int a = 0; a < 256; ++a)
        for (int b = a + 1; b < 256; ++b)
            ASSERT_NE(text[a], text[b]) << a << " " << b;
}

TEST(AnsiCodePage, KnownCharactersAndUnassignedBytes) {
    struct Case {
        unsigned char byte;
        char16_t ch;
    };
    // Unassigned bytes such as 0x81 become the character of the same number, which keeps the round
    // trip complete.
    const Case cases[] = {{0x41, u'A'},     {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D},
                          {0x8F, 0x008F},   {0x90, 0x0090}, {0x9D, 0x009D}, {0xF1, u'ñ'},
                          {0x9F, 0x0178},   {0xE9, u'é'},   {0x00, 0x0000}};
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiToChar(c.byte).unicode(), c.ch) << int(c.byte);
        EXPECT_EQ(CharToAnsi(QChar(c.ch)), c.byte) << int(c.byte);
    }
    // No byte stands for this character, so '?' replaces it.
    EXPECT_EQ(CharToAnsi(QChar(0x4E2D)), '?');
}
