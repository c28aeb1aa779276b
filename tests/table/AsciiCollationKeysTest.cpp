#include "table/CollationKeys.h"

#include <QCollator>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

const QLocale kMexico(QLocale::Spanish, QLocale::Mexico);

// Each text's place in a ranking: texts equal under the collation share one.
std::vector<int> ranksOf(const CollationKeys& keys, const QStringList& texts) {
    const CollationKeys::Ranking ranking =
        keys.rank(std::size_t(texts.size()),
                  [&](std::size_t i, QString&) { return QStringView(texts[qsizetype(i)]); });
    std::vector<int> ranks(std::size_t(texts.size()), 0);
    int rank = 0;
    for (std::size_t i = 0; i < ranking.order.size(); ++i) {
        rank += ranking.sameAsPrevious[i] ? 0 : 1;
        ranks[ranking.order[i]] = rank;
    }
    return ranks;
}

// Texts that try the places where a table of characters could go wrong: letter case, every
// punctuation mark and symbol, digits, blanks and control characters (which the collation
// ignores), one text a prefix of another, texts equal but for case or an ignorable.
QStringList awkwardAsciiTexts(int count, unsigned seed) {
    std::mt19937 random(seed);
    QString alphabet;
    for (int c = 0; c < 128; ++c)
        alphabet += QChar(char16_t(c));
    // Weighted towards what folios and concept names hold.
    alphabet += QStringLiteral("aAbBzZ0019 -._/AAAA00000000");
    QStringList texts;
    while (texts.size() < count) {
        QString text;
        const int length = int(random() % 13);
        for (int i = 0; i < length; ++i)
            text += alphabet[qsizetype(random() % alphabet.size())];
        texts << text;
        switch (random() % 5) {
        case 0:
            texts << text.left(qsizetype(random() % (text.size() + 1)));
            break;
        case 1:
            texts << text.toUpper() << text.toLower();
            break;
        case 2:
            texts << text + QChar(char16_t(random() % 9)) << QChar(char16_t(0x7F)) + text;
            break;
        case 3:
            texts << text + QStringLiteral(" ") << text + QStringLiteral("\t");
            break;
        default:
            texts << QStringLiteral("A%1").arg(random() % 100000000, 8, 10, QLatin1Char('0'));
        }
    }
    texts << QString() << QStringLiteral("10") << QStringLiteral("9") << QStringLiteral("ch")
          << QStringLiteral("cz") << QStringLiteral("ll") << QStringLiteral("lz");
    return texts;
}

} // namespace

TEST(AsciiCollationKeys, AsciiTextsRankAsTheCollatorRanksThem) {
    const CollationKeys table(kMexico);
    ASSERT_TRUE(table.usesAsciiTable());
    const CollationKeys collator(kMexico, false);
    ASSERT_FALSE(collator.usesAsciiTable());
    for (unsigned seed : {1u, 2u, 3u}) {
        const QStringList texts = awkwardAsciiTexts(20000, seed);
        const std::vector<int> ours = ranksOf(table, texts);
        EXPECT_EQ(ours, ranksOf(collator, texts)) << "seed " << seed;

        // And in the order Qt's collator gives, neighbour by neighbour in ours. Texts the
        // collation holds equal (above) Qt orders further by their code points, so only the
        // neighbours of different ranks are asked.
        QCollator qt(kMexico);
        qt.setCaseSensitivity(Qt::CaseSensitive);
        std::vector<qsizetype> order(std::size_t(texts.size()));
        for (qsizetype i = 0; i < texts.size(); ++i)
            order[std::size_t(i)] = i;
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return ours[std::size_t(a)] < ours[std::size_t(b)];
        });
        for (std::size_t i = 1; i < order.size(); ++i) {
            const QString& a = texts[order[i - 1]];
            const QString& b = texts[order[i]];
            if (ours[std::size_t(order[i - 1])] != ours[std::size_t(order[i])]) {
                ASSERT_LT(qt.compare(a, b), 0) << a.toStdString() << " / " << b.toStdString();
            }
        }
    }
}

TEST(AsciiCollationKeys, TextsBeyondAsciiTurnTheWholeRankingToTheCollator) {
    // The non-ASCII text comes late, after many keys were made from the table.
    QStringList texts = awkwardAsciiTexts(3000, 7);
    texts << QStringLiteral("Almacén general") << QStringLiteral("Almacen general")
          << QStringLiteral("almacén") << QStringLiteral("ñandú") << QStringLiteral("nandu")
          << QStringLiteral("Ñ") << QStringLiteral("O");
    EXPECT_EQ(ranksOf(CollationKeys(kMexico), texts),
              ranksOf(CollationKeys(kMexico, false), texts));
}

TEST(AsciiCollationKeys, NotUsedWhereLettersOfAsciiCollateAsOne) {
    // Czech sorts "ch" as one letter after "h", Hungarian "cs" after "c": a table of single
    // characters cannot give that order, so those locales keep the collator's keys.
    for (const QLocale& locale : {QLocale(QLocale::Czech, QLocale::Czechia),
                                  QLocale(QLocale::Hungarian, QLocale::Hungary)}) {
        const CollationKeys keys(locale);
        EXPECT_FALSE(keys.usesAsciiTable()) << locale.name().toStdString();
        const QStringList texts{QStringLiteral("ch"), QStringLiteral("h"),  QStringLiteral("i"),
                                QStringLiteral("cs"), QStringLiteral("cz"), QStringLiteral("d")};
        EXPECT_EQ(ranksOf(keys, texts), ranksOf(CollationKeys(locale, false), texts));
    }
}
