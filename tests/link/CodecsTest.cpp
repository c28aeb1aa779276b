/*
 * Checks the text codecs from the lowest step upwards: the substitution table, the block exchange
 * and the Base64 line breaks, then EncodeText and DecodeText, then zlib packing, then the two
 * scramblers. Besides round trips there are fixed literals for the wire form, the zlib bytes and
 * the stored scrambled forms, because a round trip still passes when both directions change
 * together. ScrambleText takes its draws from a shared generator, so tests that need repeatable
 * output call SeedRandom first. The last test runs the scramble program and feeds its printed
 * literals back through the unscramblers.
 */
#include "link/Codecs.h"
#include "link/Random.h"
#include "link/ScramblerConstants.h"
#include "link/WireConstants.h"
#include "platform/AnsiCodePage.h"
#include "seams/Error.h"

#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;

namespace {

// A text whose UTF-8 form has exactly `bytes` bytes, mixing one- and two-byte characters.
QString textOfUtf8Size(int bytes) {
    // A two-byte character goes in at indexes 1, 4, 7 and so on, but only while two bytes are
    // left, so the size never overshoots. For 5 bytes the result is "añcd" (1 + 2 + 1 + 1); for 2
    // bytes it is "ab", since only one byte remains after the "a".
    QString text;
    int size = 0;
    while (size < bytes) {
        if (bytes - size >= 2 && text.size() % 3 == 1) {
            text += u'ñ';
            size += 2;
        } else {
            text += QChar(char16_t(u'a' + text.size() % 26));
            size += 1;
        }
    }
    return text;
}

QString randomText(std::mt19937& rng, int length, char16_t maxCode) {
    // Both bounds are inclusive: U+0000 is never drawn, while maxCode itself can be.
    std::uniform_int_distribution<int> pick(1, maxCode);
    QString text;
    for (int i = 0; i < length; ++i) {
        char16_t c = char16_t(pick(rng));
        if (c >= 0xD800 && c < 0xE000) // keep to whole characters: lone surrogates are no text
            c = u'x';
        text += QChar(c);
    }
    return text;
}

// One character for each byte, as the ANSI code page reads it. Unlike latin1Range, the result may
// hold characters above U+00FF.
QString allByteValues() {
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return FromAnsi(bytes);
}

// U+0000..U+00FF: what the scramblers carry.
QString latin1Range() {
    QString text;
    for (int c = 0; c < 256; ++c)
        text += QChar(char16_t(c));
    return text;
}

bool isPrintableAscii(QChar ch) {
    return ch.unicode() >= 0x20 && ch.unicode() < 0x7F;
}

} // namespace

// ---- wire text ----

TEST(WireConstants, SubstitutionIsOneToOneAndKeepsClearOfLineEnds) {
    // The two tables are paired by index, so a length mismatch would leave some character without
    // a partner.
    ASSERT_EQ(wire::kSubstitutes.size(), wire::kBase64Characters.size());
    QSet<char> used;
    for (const char c : wire::kSubstitutes) {
        // With a repeated substitute, two Base64 characters would look alike on the wire and could
        // not be told apart again.
        EXPECT_FALSE(used.contains(c)) << "substitute used twice: " << c;
        used.insert(c);
        EXPECT_NE(c, '\r');
        EXPECT_NE(c, '\n');
        // Plain char may be signed; without the cast a byte of 0x80 or more could be negative and
        // pass the "below 0x20" test.
        const auto code = static_cast<unsigned char>(c);
        EXPECT_TRUE(code < 0x20 || (code >= 0x20 && code < 0x7F)) << int(code);
    }
    // The decoder must be able to tell these two apart from every substitute.
    EXPECT_FALSE(used.contains(wire::kMarker));
    // The padding character has a substitute of its own in the table, so the replacement for
    // trailing padding has to be yet another character.
    EXPECT_FALSE(used.contains(wire::kPaddingReplacement));
    EXPECT_NE(wire::kMarker, wire::kPaddingReplacement);
    // DecodeText takes text without the marker as plain Base64, so the marker must not be a Base64
    // character itself.
    EXPECT_EQ(wire::kBase64Characters.find(wire::kMarker), std::string_view::npos);
    EXPECT_TRUE(isPrintableAscii(QLatin1Char(wire::kMarker)));
    EXPECT_TRUE(isPrintableAscii(QLatin1Char(wire::kPaddingReplacement)));
}

// Being its own inverse, one function serves both encoding and decoding. Texts of up to three
// characters come back unchanged; from four on something must move.
TEST(BlockExchange, IsAnInvolutionThatSparesShortTextsAndTheOddLastCharacter) {
    for (int length = 0; length <= 300; ++length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += QChar(char16_t(0x100 + i)); // all distinct, so every move shows
        const QString exchanged = BlockExchange(text);
        ASSERT_EQ(exchanged.size(), length);
        EXPECT_EQ(BlockExchange(exchanged), text) << length;
        if (length <= 3) {
            EXPECT_EQ(exchanged, text) << length;
        } else {
            EXPECT_NE(exchanged, text) << length;
        }
        // An odd length is at least 1, so back() is not called on an empty text here.
        if (length % 2 == 1) {
            EXPECT_EQ(exchanged.back(), text.back()) << length;
        }
    }
}

// A line holds 57 bytes: 19 full groups of three, 76 characters. So 171 bytes give three full
// lines and three breaks, the last one at the very end, while 172 bytes put one more padded group
// after the third break. 112 bytes fill two lines, but the second ends in padding and gets no
// break.
TEST(Base64Lines, BreaksAfterEvery76CharactersIncludingTheEnd) {
    struct Case {
        int bytes;
        int lineBreaks;
        bool endsWithBreak;
    };
    // 55 and 56 bytes also fill a line, but end in a padded group: no separator.
    const Case cases[] = {{0, 0, false},  {1, 0, false},  {55, 0, false},  {56, 0, false},
                          {57, 1, true},  {58, 1, false}, {112, 1, false}, {113, 1, false},
                          {114, 2, true}, {171, 3, true}, {172, 3, false}};
    for (const Case& c : cases) {
        const QByteArray bytes(c.bytes, 'z');
        const QByteArray lines = Base64Lines(bytes);
        EXPECT_EQ(lines.count("\r\n"), c.lineBreaks) << c.bytes;
        EXPECT_EQ(lines.endsWith("\r\n"), c.endsWithBreak) << c.bytes;
        // Splitting at LF leaves the CR on each broken line, hence one character of allowance over
        // the line length.
        for (const QByteArray& line : lines.split('\n'))
            EXPECT_LE(line.size(), wire::kBase64LineLength + 1) << c.bytes; // + the CR
        // QByteArray's default decoding skips characters outside the alphabet, so the line breaks
        // need not be removed first.
        EXPECT_EQ(QByteArray::fromBase64(lines), bytes) << c.bytes;
    }
}

TEST(EncodeText, WireLengthsFollowFromTheUtf8Size) {
    struct Case {
        int utf8Bytes;
        int wireLength;
    };
    // The length is four characters for each started group of three bytes, two for each line break
    // and one for the marker. 58 bytes give 20 groups: 80 + 2 + 1 = 83. Empty text stays empty and
    // gets no marker.
    const Case cases[] = {{0, 0},   {1, 5},   {2, 5},     {3, 5},     {4, 9},    {56, 77},
                          {57, 79}, {58, 83}, {113, 155}, {114, 157}, {115, 161}};
    for (const Case& c : cases) {
        const QString text = textOfUtf8Size(c.utf8Bytes);
        // Checks the helper first: a wrong input size would make the wire length below
        // meaningless.
        ASSERT_EQ(text.toUtf8().size(), c.utf8Bytes);
        const QString wire = EncodeText(text);
        EXPECT_EQ(wire.size(), c.wireLength) << c.utf8Bytes;
        EXPECT_EQ(DecodeText(wire), text) << c.utf8Bytes;
    }
}

TEST(EncodeText, CarriesPaddingAndLineBreaksOnlyAsTheirSubstitutes) {
    // Padding, CR and LF have entries in the Base64 table, so their substitutes are found at the
    // same index in the other one.
    const char paddingSubstitute = wire::kSubstitutes[wire::kBase64Characters.find('=')];
    const QChar crSubstitute = QLatin1Char(wire::kSubstitutes[wire::kBase64Characters.find('\r')]);
    const QChar lfSubstitute = QLatin1Char(wire::kSubstitutes[wire::kBase64Characters.find('\n')]);

    // One byte: "xx==" plus the marker; both padding characters travel as the replacement.
    const QString one = EncodeText(u"a"_s);
    EXPECT_EQ(one.size(), 5);
    EXPECT_EQ(one.count(QLatin1Char(wire::kPaddingReplacement)), 2);
    // The table's own substitute for "=" must not show up for trailing padding.
    EXPECT_EQ(one.count(QLatin1Char(paddingSubstitute)), 0);
    EXPECT_EQ(one.back(), QLatin1Char(wire::kMarker));

    // 57 bytes: 76 Base64 characters and one line break, the marker still last.
    const QString full = EncodeText(QString(57, u'q'));
    // 76 characters, the substitutes for CR and LF, and the marker: 76 + 2 + 1 = 79. 57 divides by
    // three, so there is no padding to replace.
    EXPECT_EQ(full.size(), 79);
    EXPECT_EQ(full.count(crSubstitute), 1);
    EXPECT_EQ(full.count(lfSubstitute), 1);
    EXPECT_EQ(full.back(), QLatin1Char(wire::kMarker));
    EXPECT_EQ(full.count(QLatin1Char(wire::kPaddingReplacement)), 0);
}

TEST(EncodeText, RoundTripsAndStaysSingleByteWithoutLineEnds) {
    // The fixed seed gives the same texts on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 rng(20240611);
    std::vector<QString> texts = {u""_s,
                                  u"A"_s,
                                  u"ñ"_s,
                                  u"Hola, ñandú: €1,234.50"_s,
                                  u"línea 1\r\nlínea 2\n"_s,
                                  u"\U0001F600 fuera del plano básico"_s,
                                  QString(1000, u'='),
                                  allByteValues()};
    // A step of 7 alternates even and odd lengths, so texts from the full 16-bit range and
    // ASCII-only texts take turns. Length 0 adds one more empty text.
    for (int length = 0; length < 200; length += 7)
        texts.push_back(randomText(rng, length, length % 2 ? 0x7F : 0xFFFF));

    for (const QString& text : texts) {
        const QString wire = EncodeText(text);
        EXPECT_EQ(DecodeText(wire), text);
        if (text.isEmpty()) {
            EXPECT_TRUE(wire.isEmpty());
            continue;
        }
        // Base64 groups add four characters and line breaks two, so it is the single marker that
        // makes the total odd.
        EXPECT_EQ(wire.size() % 2, 1) << qPrintable(text);
        EXPECT_EQ(wire.back(), QLatin1Char(wire::kMarker));
        for (const QChar ch : wire) {
            ASSERT_LT(ch.unicode(), 0x80);
            ASSERT_NE(ch, u'\r');
            ASSERT_NE(ch, u'\n');
        }
        // One character is one byte on the socket, whatever the code page.
        EXPECT_EQ(ToAnsi(wire).size(), wire.size());
    }
}

// Compares the step before Base64 decoding. A lost or misplaced line break would not show in the
// decoded text, because the decoder skips such characters anyway.
TEST(DecodeText, GivesBackTheExactBase64BeforeDecoding) {
    for (const int bytes : {1, 2, 3, 4, 5, 56, 57, 58, 59, 114, 200}) {
        const QString text = textOfUtf8Size(bytes);
        EXPECT_EQ(WireToBase64(EncodeText(text)), Base64Lines(text.toUtf8())) << bytes;
    }
}

TEST(DecodeText, TakesTextWithoutTheMarkerAsPlainBase64) {
    struct Case {
        QString wire;
        QString text;
    };
    // Missing padding is tolerated: "QQ" still yields its one byte and "QUI" its two. Characters
    // outside the alphabet are skipped wherever they stand, as in "SG9s YQ@==".
    const Case cases[] = {
        {u"QQ"_s, u"A"_s},     // shorter than a group: the exchange moves nothing
        {u"QUI"_s, u"AB"_s},   //
        {u"QUJD"_s, u"ABC"_s}, // longer texts are read as they arrived
        {u"SG9sYQ=="_s, u"Hola"_s},
        {u"w7E="_s, u"ñ"_s},
        {u"SG9s\r\nYQ=="_s, u"Hola"_s}, // line breaks and padding are foreign characters
        {u"SG9s YQ@=="_s, u"Hola"_s},
        {QString::fromLatin1(Base64Lines(QByteArray(100, 'k'))), QString(100, u'k')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeText(c.wire), c.text) << qPrintable(c.wire);
}

TEST(DecodeText, ForeignInputYieldsSomeTextWithoutFailing) {
    // Damaged or hostile wire texts must not crash the reader; what comes out does not matter.
    std::mt19937 rng(7);
    const QString valid = EncodeText(u"Una respuesta del servidor"_s);
    // Covers a marker with nothing before it, characters beyond ASCII, and NULs without a marker.
    std::vector<QString> inputs = {u"^"_s, u"!!!!^"_s, u"\r\n"_s, u"漢字^"_s, QString(3, QChar(0))};
    for (int i = 0; i < 50; ++i)
        inputs.push_back(randomText(rng, i, i % 2 ? 0x7F : 0xFFFF) + QLatin1Char(wire::kMarker));
    QString damaged = valid;
    // 0x7F is no substitute, as the table test above requires codes below it, so the decoder meets
    // a character it has no entry for.
    damaged[3] = u'\x7F';
    inputs.push_back(damaged);
    // Dropping the last character removes the marker, which sends the substituted text down the
    // plain Base64 path.
    inputs.push_back(valid.left(valid.size() - 1));
    for (const QString& input : inputs)
        EXPECT_NO_THROW(DecodeText(input));
}

TEST(EncodeText, WireFormIsStable) {
    // The server decodes with the same constants: a change here breaks every deployed peer.
    EXPECT_EQ(EncodeText(u"Hola, ñandú"_s), u",C=13c$k!!BzwHzG$PfP^"_s);
    // The text has 13 UTF-8 bytes, so five groups make 20 characters and the marker is the 21st.
    // Both directions are pinned to the literal.
    EXPECT_EQ(DecodeText(u",C=13c$k!!BzwHzG$PfP^"_s), u"Hola, ñandú"_s);
}

// ---- zlib packing ----

TEST(CompressText, EveryAnsiCharacterRoundTripsAtEveryLevel) {
    // Repeating the 256 values gives the compressing levels something to match, since a single
    // pass holds each byte once.
    const QString text = allByteValues().repeated(3);
    for (const CompressionLevel level : {CompressionLevel::None, CompressionLevel::Fastest,
                                         CompressionLevel::Default, CompressionLevel::Maximum}) {
        const QString packed = CompressText(text, level);
        EXPECT_EQ(DecompressText(packed), text) << int(level);
        // The packed text must survive the code page one byte per character.
        EXPECT_EQ(FromAnsi(ToAnsi(packed)), packed) << int(level);
    }
}

TEST(CompressText, WritesAZlibHeaderThatNamesTheLevel) {
    // Window bits 15 give the method byte 0x78; the flag byte carries the level class.
    struct Case {
        CompressionLevel level;
        unsigned char flags;
    };
    // In a zlib header the two bytes, read as one big-endian number, are a multiple of 31: 0x7801
    // is 30721, or 31 * 991. None and Fastest share the flag byte 0x01, so the header alone cannot
    // tell them apart; the stored-block check below does.
    const Case cases[] = {{CompressionLevel::None, 0x01},
                          {CompressionLevel::Fastest, 0x01},
                          {CompressionLevel::Default, 0x9C},
                          {CompressionLevel::Maximum, 0xDA}};
    for (const Case& c : cases) {
        const QByteArray bytes = ToAnsi(CompressText(u"texto de prueba"_s, c.level));
        // Two header bytes and four checksum bytes are the least a stream can have; stopping here
        // also keeps the indexing below in range.
        ASSERT_GE(bytes.size(), 6);
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x78) << int(c.level);
        EXPECT_EQ(static_cast<unsigned char>(bytes[1]), c.flags) << int(c.level);
    }
    // Stored blocks keep the bytes readable: level none really does not compress.
    const QByteArray stored = ToAnsi(CompressText(u"texto de prueba"_s, CompressionLevel::None));
    EXPECT_TRUE(stored.contains("texto de prueba"));
}

TEST(CompressText, EmptyTextGivesACompleteEmptyStream) {
    const QString packed = CompressText(QString(), CompressionLevel::Maximum);
    // 78da is the header, 0300 an empty final block, and 00000001 the Adler-32 checksum of no
    // data.
    EXPECT_EQ(ToAnsi(packed), QByteArray::fromHex("78da030000000001"));
    EXPECT_EQ(DecompressText(packed), QString());
}

TEST(DecompressText, BadDataThrowsWithZlibsMessage) {
    const QByteArray good = ToAnsi(
        CompressText(u"Documento de inventario 1234"_s.repeated(20), CompressionLevel::Maximum));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    QByteArray badChecksum = good;
    // The last byte belongs to the checksum, and XOR with a nonzero value is certain to change it.
    // The compressed data stays intact, so only the final comparison can fail.
    badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 0x55);
    QByteArray badBlockType = good;
    // Index 2 is the first byte after the header. 0x07 is binary 111: the lowest bit marks the
    // final block and the next two give type 3.
    badBlockType[2] = char(0x07); // final block of the reserved type 3
    const Case cases[] = {
        {"not zlib", QByteArray("hola mundo"), u"incorrect header check"_s},
        {"gzip wrapper", QByteArray::fromHex("1f8b0800000000000003030000000000000000"),
         u"incorrect header check"_s},
        {"wrong checksum", badChecksum, u"incorrect data check"_s},
        {"reserved block type", badBlockType, u"invalid block type"_s},
    };
    for (const Case& c : cases) {
        try {
            DecompressText(FromAnsi(c.bytes));
            // This records a failure without throwing, so the handler below is not entered and the
            // remaining cases still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ZelmaError& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
        // The byte-level function must refuse the same data by itself, without the conversion from
        // text.
        EXPECT_THROW(InflateBytes(c.bytes), ZelmaError) << c.name;
    }
}

TEST(DecompressText, StreamThatEndsEarlyGivesAPrefixWithoutError) {
    QString text;
    for (int i = 0; i < 400; ++i)
        text += u"%1;ENTRADA;%2.50;ñ\r\n"_s.arg(i).arg(i * 3);
    const QString packed = CompressText(text, CompressionLevel::Maximum);

    QString half;
    ASSERT_NO_THROW(half = DecompressText(packed.left(packed.size() / 2)));
    EXPECT_TRUE(text.startsWith(half));

    // One packed character is one byte, so cutting the text cuts the stream at that byte. Cut 0
    // passes an empty text, which must not throw either.
    for (qsizetype cut = 0; cut < packed.size(); cut += 13) {
        QString prefix;
        ASSERT_NO_THROW(prefix = DecompressText(packed.left(cut))) << cut;
        EXPECT_TRUE(text.startsWith(prefix)) << cut;
    }
    // Everything but the checksum: all the content is there.
    EXPECT_EQ(DecompressText(packed.left(packed.size() - 4)), text);
}

TEST(InflateBytes, GrowsItsBufferFarBeyondTheInput) {
    // A highly repetitive block inflates to hundreds of times its size.
    const QByteArray big = QByteArray("0123456789;ABC\r\n").repeated(1 << 16);
    const QByteArray packed = DeflateBytes(big, CompressionLevel::Maximum);
    ASSERT_LT(packed.size() * 100, big.size());
    EXPECT_EQ(InflateBytes(packed), big);
    EXPECT_EQ(InflateBytes(packed.constData(), packed.size()), big);
    // Empty input is no error, in line with streams that end early.
    EXPECT_TRUE(InflateBytes(QByteArray()).isEmpty());
}

TEST(CodecChain, ParameterBlockSurvivesPackingAndEncoding) {
    // Packed bytes above 0x7F become two or three UTF-8 bytes before Base64; all must return.
    const QString block = u"20240115\r\n20240131\r\nSuc. Centro, Almacén Ñ\r\n"_s + allByteValues();
    // Packing comes first and encoding second, because packed bytes may hold line ends and codes
    // above 0x7F. Reading undoes the steps in reverse order.
    const QString wire = EncodeText(CompressText(block, CompressionLevel::Maximum));
    EXPECT_EQ(DecompressText(DecodeText(wire)), block);
}

// ---- scramblers ----

TEST(ScrambleText, RoundTripsWithTheStatedLength) {
    // Two generators are at work: rng makes the texts, while SeedRandom sets the draws inside
    // ScrambleText.
    std::mt19937 rng(99);
    for (std::uint64_t seed : {1u, 2u, 3u, 12345u}) {
        SeedRandom(seed);
        for (int length = 0; length <= 120; ++length) {
            // Codes stop at 0xFF because the scrambler keeps only the low eight bits, and higher
            // ones would not come back.
            const QString text = randomText(rng, length, 0xFF);
            const QString scrambled = ScrambleText(text);
            // Two header characters, then two for each character of text. An empty text still
            // gives the header alone.
            EXPECT_EQ(scrambled.size(), 2 + 2 * length);
            EXPECT_EQ(UnscrambleText(scrambled), text) << length;
        }
    }
    SeedRandom(5);
    const QString chars = latin1Range();
    EXPECT_EQ(UnscrambleText(ScrambleText(chars)), chars);
}

TEST(ScrambleText, CarriesOnlyTheLowEightBits) {
    // U+0141 keeps 0x41 and U+20AC keeps 0xAC; the high byte is dropped without an error.
    EXPECT_EQ(UnscrambleText(ScrambleText(u"\u0141\u20AC"_s)), u"\u0041\u00AC"_s);
}

TEST(ScrambleText, OutputIsPrintableAsciiForEveryDraw) {
    // The scrambled token travels as a line of a packed parameter block: it must survive the
    // code page and must not hold a line end.
    const QString chars = latin1Range();
    // Each seed checks 2 + 2 * 256 = 514 characters, so all 256 input codes are tried under each
    // draw.
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        SeedRandom(seed);
        const QString scrambled = ScrambleText(chars);
        for (const QChar ch : scrambled)
            ASSERT_TRUE(isPrintableAscii(ch)) << "seed " << seed << " code " << int(ch.unicode());
    }
}

TEST(ScrambleText, DependsOnTheDrawAndRepeatsWithTheSeed) {
    const QString text = u"token de prueba"_s;
    QSet<QString> headers;
    QSet<QString> forms;
    for (std::uint64_t seed = 0; seed < 60; ++seed) {
        SeedRandom(seed);
        const QString scrambled = ScrambleText(text);
        // The first two characters depend on the draw; collecting them shows how many different
        // draws the 60 seeds reached.
        headers.insert(scrambled.left(2));
        forms.insert(scrambled);
        // ScrambleText has moved the generator on, so the seed must be set again before the output
        // can repeat.
        SeedRandom(seed);
        EXPECT_EQ(ScrambleText(text), scrambled);
    }
    // The number of possible pairs of the two drawn parameters, both ranges counted inclusively.
    const int draws =
        (scrambler::kPMax - scrambler::kPMin + 1) * (scrambler::kQMax - scrambler::kQMin + 1);
    EXPECT_GT(headers.size(), draws / 3);
    // The header is part of the form, so there can't be fewer forms than headers. More would mean
    // the body used a draw that the header does not carry.
    EXPECT_EQ(forms.size(), headers.size()); // the body follows from the header alone
}

TEST(Unscramble, ShortInputsAndUnpairedCharacters) {
    // The shortest input with content is four characters, a header and one pair. Anything less
    // gives an empty text, not an error.
    for (const QString& shortText : {u""_s, u"a"_s, u"ab"_s, u"abc"_s})
        EXPECT_EQ(UnscrambleText(shortText), QString()) << qPrintable(shortText);
    for (const QString& shortText : {u""_s, u"a"_s, u"ab"_s})
        EXPECT_EQ(UnscrambleSimple(shortText), QString()) << qPrintable(shortText);

    SeedRandom(42);
    const QString scrambled = ScrambleText(u"CLAVE"_s);
    // A trailing character without a partner is ignored, so the complete pairs before it still
    // come out.
    EXPECT_EQ(UnscrambleText(scrambled + u'Z'), u"CLAVE"_s);
    const QString simple = ScrambleSimple(u"CLAVE"_s, 4);
    EXPECT_EQ(UnscrambleSimple(simple + u'Z'), u"CLAVE"_s);
    // Three characters are a header and half a pair, which yields nothing.
    EXPECT_EQ(UnscrambleSimple(simple.left(3)), QString());
}

TEST(ScrambleSimple, RoundTripsForAnyParameterAndIsPrintableInItsRange) {
    const QString chars = latin1Range();
    // The round trip must hold for values outside the printable range too, including negative ones
    // and those above 255. Only from kSimpleAMin to kSimpleAMax must the output also be printable.
    for (const int a : {-5, 0, 1, 6, 12, 13, 200, 255, 256, 300}) {
        const QString simple = ScrambleSimple(chars, a);
        EXPECT_EQ(simple.size(), 2 + 2 * chars.size());
        EXPECT_EQ(UnscrambleSimple(simple), chars) << a;
        const bool inRange = a >= scrambler::kSimpleAMin && a <= scrambler::kSimpleAMax;
        if (inRange) {
            for (const QChar ch : simple)
                ASSERT_TRUE(isPrintableAscii(ch)) << "a " << a << " code " << int(ch.unicode());
        }
    }
}

TEST(Unscramble, StoredFormsRevealTheirText) {
    // Stored hidden texts were produced with these constants; changing them breaks every one.
    EXPECT_EQ(UnscrambleText(u"bF.\\B_:XFIBP>D[AS=OF_8H^"_s), u"Hola, ñandú"_s);
    EXPECT_EQ(UnscrambleSimple(u"Rg6N:S<N>A<J><M;F99S;GFK"_s), u"Hola, ñandú"_s);
}

// ---- the generator tool ----

namespace {

// Reads the u"..." pieces of a printed literal the way a C++ compiler does: a \x escape takes
// every hex digit that follows it.
QString parseCppLiteral(const QString& line) {
    QString out;
    qsizetype pos = line.indexOf(u"u\""_s);
    while (pos >= 0) {
        pos += 2;
        while (pos < line.size() && line[pos] != u'"') {
            if (line[pos] != u'\\') {
                out += line[pos++];
                continue;
            }
            ++pos;
            if (line[pos] == u'x') {
                ++pos;
                // Digits accumulate in base 16, so \x1F gives 1 * 16 + 15 = 31. The loop ends at
                // the first character that is no hex digit or at the piece's closing quote.
                int value = 0;
                while (pos < line.size() && isxdigit(line[pos].toLatin1()))
                    value = value * 16 + QString(line[pos++]).toInt(nullptr, 16);
                out += QChar(char16_t(value));
            } else {
                out += line[pos++];
            }
        }
        // pos stands on the closing quote, and searching from the next character keeps that quote
        // from being taken for part of a new opening.
        pos = line.indexOf(u"u\""_s, pos + 1);
    }
    return out;
}

} // namespace

TEST(ScrambleTool, PrintsLiteralsThatRevealTheText) {
    const QString tool = QStringLiteral(ZELMA_BINARY_DIR "/tools/scramble");
    // Together with the loop below this covers all printable ASCII, quote and backslash included,
    // and two characters beyond it.
    QString text = u"E"_s;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        text += QChar(c);
    text += u"ñÑ"_s;
    // a = 240 gives control characters followed by hex digits, quotes and backslashes.
    for (const QString& a : {u"7"_s, u"240"_s}) {
        QProcess process;
        // The arguments go as a list and not through a shell, so the blanks, quotes and
        // backslashes in the text need no quoting here.
        process.start(tool, {u"--seed"_s, u"3"_s, u"--a"_s, a, text});
        // This also returns false when the program could not be started, and errorString then
        // tells why.
        ASSERT_TRUE(process.waitForFinished(30000)) << qPrintable(process.errorString());
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        const QStringList lines =
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2);
        // The first line holds the ScrambleText form and the second the ScrambleSimple form, so
        // their order matters.
        EXPECT_EQ(UnscrambleText(parseCppLiteral(lines[0])), text) << qPrintable(lines[0]);
        EXPECT_EQ(UnscrambleSimple(parseCppLiteral(lines[1])), text) << qPrintable(lines[1]);
        if (a == u"240"_s) {
            // A hex digit straight after a \x escape would be swallowed by it, so the tool must
            // close the literal and open a new one there.
            EXPECT_TRUE(lines[1].contains(u"\" u\""_s)) << "no split after a hex escape";
            EXPECT_TRUE(lines[1].contains(u"\\\""_s));
            EXPECT_TRUE(lines[1].contains(u"\\\\"_s));
        }
    }
}
