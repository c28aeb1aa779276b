// The table engine's parts on their own: the inline-key hash map, the text pool, the galloping
// search and the rank index.
#include "platform/AnsiCodePage.h"
#include "table/CollationKeys.h"
#include "table/KeyMap.h"
#include "table/RankIndex.h"
#include "table/RowStorage.h"
#include "table/TextPool.h"

#include <QLocale>
#include <algorithm>
#include <bit>
#include <gtest/gtest.h>
#include <random>

namespace {

InlineKey keyOf(const QString& text) {
    return InlineForm(text);
}

} // namespace

TEST(KeyMap, KeysThatShareSlotsKeepTheirOwnValuesThroughGrowth) {
    // Keys alike but in one byte: their length, their last byte (the second word of the key),
    // or their first; the map starts at sixteen slots, so most of them share a first slot.
    std::vector<InlineKey> keys;
    for (int i = 0; i < 3000; ++i)
        keys.push_back(keyOf(QString::number(i)));
    for (int i = 0; i < 200; ++i) {
        InlineKey last = keyOf(QStringLiteral("ABCDEFGHIJKLMNO"));
        // The 200 keys made here agree in their first fifteen bytes, so a lookup that compared
        // less than the whole key would mix them up.
        last.bytes[15] = char(i);
        keys.push_back(last);
        InlineKey length;
        // The two bytes spell i in base sixteen, low digit first: i = 37 gives 5 and 2. No two
        // values of i give the same pair.
        length.bytes[0] = char(i % 16);
        length.bytes[1] = char(i / 16);
        keys.push_back(length);
    }
    std::sort(keys.begin(), keys.end(),
              [](const InlineKey& a, const InlineKey& b) { return a.bytes < b.bytes; });
    // The checks below give each key a value from its position. A key present twice would get back
    // the value of its first insertion and fail them, so repeats have to go; unique drops
    // neighbours alone, hence the sort before it.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    KeyMap map;
    // A lookup must also work on a map that has taken no key yet.
    EXPECT_FALSE(map.find(keys.front()).has_value());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // insert returns the value the map holds for the key afterwards, which for a new key is
        // the one just given. Values in steps of seven leave gaps, so that a value can't pass for
        // a plain position when the map is remapped below.
        ASSERT_EQ(map.insert(keys[i], quint32(i * 7)), quint32(i * 7));
        // Full no further than three quarters.
        ASSERT_LE(map.size() * 4, map.capacity() * 3);
    }
    EXPECT_EQ(map.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(map.find(keys[i]), quint32(i * 7));
        // A key held keeps its value: the first one given.
        ASSERT_EQ(map.insert(keys[i], 1), quint32(i * 7));
    }
    EXPECT_EQ(map.size(), keys.size());
    EXPECT_FALSE(map.find(keyOf(QStringLiteral("absent"))).has_value());

    // The table is indexed by old value and holds the new one: the key at position 3 has the value
    // 21, and to[21] is 3. The largest old value is (n - 1) * 7, which fits in n * 7 entries.
    std::vector<quint32> to(keys.size() * 7, 0);
    for (std::size_t i = 0; i < keys.size(); ++i)
        to[i * 7] = quint32(i);
    map.remap(to);
    std::size_t visited = 0;
    map.forEach([&](const InlineKey& key, quint32 value) {
        ++visited;
        // After the remap a value is the key's position in keys again, so it leads straight back
        // to the key it belongs to.
        EXPECT_TRUE(keys[value] == key);
    });
    EXPECT_EQ(visited, keys.size());
}

TEST(KeyMap, ReservedRoomTakesThatManyKeysWithoutGrowing) {
    for (const std::size_t count : {1, 10, 1000, 40000}) {
        KeyMap map;
        map.reserve(count);
        // Read after reserve and before the first insert, so that any growth during the loop shows
        // as a different capacity.
        const std::size_t capacity = map.capacity();
        for (std::size_t i = 0; i < count; ++i)
            map.insert(keyOf(QString::number(i)), quint32(i));
        EXPECT_EQ(map.capacity(), capacity) << count;
        EXPECT_EQ(map.find(keyOf(QString::number(count - 1))), quint32(count - 1));
    }
}

// A text may change when it goes through the code page, so the pool has to treat the written and
// the stored form as one text. Each case is therefore interned and looked up in both forms and
// must give a single id.
TEST(TextPool, ATextIsFoundInTheFormItIsStoredIn) {
    struct Case {
        QString written;
        QString stored; // what the code page keeps
    };
    const QString longText = QString(300, u'x');
    const std::vector<Case> cases = {
        {QString(), QString()},
        {QStringLiteral("Almacén general"), QStringLiteral("Almacén general")},
        {QStringLiteral("ALMACÉN GENERAL"), QStringLiteral("ALMACÉN GENERAL")},
        {QStringLiteral("€ y ‰"), QStringLiteral("€ y ‰")},
        // Outside the code page: what the code page makes of it.
        {QStringLiteral("Łódź"), FromAnsi(ToAnsi(QStringLiteral("Łódź")))},
        {QStringLiteral("日本"), FromAnsi(ToAnsi(QStringLiteral("日本")))},
        {longText, longText},
    };
    TextPool pool;
    // Asked before anything is interned: the pool must not claim a text it was never given.
    EXPECT_FALSE(pool.find(QString()).has_value());
    std::vector<quint32> ids;
    for (const Case& c : cases) {
        const quint32 id = pool.intern(c.written);
        EXPECT_EQ(pool.text(id), c.stored) << c.written.toStdString();
        EXPECT_EQ(pool.intern(c.written), id);
        EXPECT_EQ(pool.intern(c.stored), id);
        EXPECT_EQ(pool.find(c.written), id) << c.written.toStdString();
        EXPECT_EQ(pool.find(c.stored), id);
        ids.push_back(id);
    }
    // Sorting brings equal ids together, so unique returns the end just when the seven cases have
    // seven different ids. The growth check below counts on that: its first text must get id 7.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()); // case counts
    // Differs from a stored text in the case of one letter. Looking it up must not add it either,
    // or the ids expected next would be off by one.
    EXPECT_FALSE(pool.find(QStringLiteral("almacén general")).has_value());

    // Through growth: ids in the order the texts came, every one found.
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(pool.intern(QStringLiteral("texto %1").arg(i)), quint32(cases.size() + i));
    for (int i = 0; i < 20000; i += 7)
        ASSERT_EQ(pool.find(QStringLiteral("texto %1").arg(i)), quint32(cases.size() + i));
    // Case 4 is the first text outside the code page; its two forms must still meet in one id
    // after the pool has grown.
    EXPECT_EQ(pool.find(cases[4].written), pool.find(cases[4].stored));
}

// Tries every boundary and every hint in ranges of 1 to 39 positions, starting at 0, 1 and 2 so
// that a mix-up of offset and position shows.
TEST(GallopFirstNotBefore, FindsTheBoundaryFromAnyHintInFewStepsNearIt) {
    for (std::size_t first = 0; first < 3; ++first) {
        for (std::size_t last = first + 1; last < first + 40; ++last) {
            // The boundary may equal last, which means that every position lies before it; the
            // search must then return last without asking about it.
            for (std::size_t boundary = first; boundary <= last; ++boundary) {
                for (std::size_t hint = first; hint < last; ++hint) {
                    int calls = 0;
                    const std::size_t found =
                        GallopFirstNotBefore(first, last, hint, [&](std::size_t i) {
                            // The predicate stands for an array access, so a question outside
                            // [first, last) would be a read out of bounds.
                            EXPECT_GE(i, first);
                            EXPECT_LT(i, last);
                            ++calls;
                            return i < boundary;
                        });
                    ASSERT_EQ(found, boundary) << first << ' ' << last << ' ' << hint;
                    const std::size_t distance =
                        boundary > hint ? boundary - hint : hint - boundary;
                    // The cost may grow with the logarithm of the distance from the hint, not with
                    // the length of the range: at distance 0 two calls are allowed, at distance 5
                    // (three bits) eight, at distance 39 (six bits) fourteen.
                    EXPECT_LE(calls, 2 * int(std::bit_width(distance)) + 2);
                }
            }
        }
    }
}

namespace {

// A table of two key fields, a wide shared one and a narrow inline one, and a number.
class RankIndexTest : public ::testing::Test {
protected:
    RankIndexTest()
        : layout({{QStringLiteral("Concepto"), FieldType::Text, 50, {}, {}},
                  {QStringLiteral("Folio"), FieldType::Text, 9, {}, {}},
                  {QStringLiteral("Partidas"), FieldType::Integer, 0, {}, {}}}),
          storage(layout), blank(std::size_t(layout.recordSize), 0),
          collation(QLocale(QLocale::Spanish, QLocale::Mexico)) {
        // Sets every null flag, so a row that starts from this image has null in each field that
        // is not written. The rows added by this fixture never get a number in Partidas.
        std::memset(blank.data(), 0xFF, layout.nullBytes);
    }

    // Appends a row; a null QString leaves the field null.
    int add(const QString& concepto, const QString& folio) {
        // The row count is also the number of the next row, which add returns; after a call the
        // new row is rows - 1.
        char* rec = storage.slot(rows, blank);
        if (!concepto.isNull())
            storage.writeText(rec, 0, concepto);
        if (!folio.isNull())
            storage.writeText(rec, 1, folio);
        return rows++;
    }

    // The reference for the merge test: a fresh index on the same two key fields orders all
    // current rows at once. It fills an order of its own and leaves the index under test alone.
    std::vector<int> keyOrderOfAWholeBuild() {
        RankIndex whole(layout, {0, 1});
        std::vector<int> order;
        whole.build(storage, rows, collation, order);
        return order;
    }

    // The order of these members matters: storage and blank are initialised from layout, and
    // members are initialised as declared.
    RecordLayout layout;
    RowStorage storage;
    std::vector<char> blank;
    CollationKeys collation;
    int rows = 0;
};

// Holds pairs that differ in case alone, an accented capital, a text the code page cannot keep as
// written, and a null QString, which add turns into a null field.
const QStringList kConcepts = {QStringLiteral("ajuste"),   QStringLiteral("Ajuste"),
                               QStringLiteral("Ábaco"),    QStringLiteral("compra"),
                               QStringLiteral("Compra"),   QStringLiteral("Łódź"),
                               QStringLiteral("traspaso"), QString()};

} // namespace

TEST_F(RankIndexTest, AMergeOfAppendedRowsGivesWhatAWholeBuildGives) {
    std::mt19937 random(15);
    auto randomRow = [&](const QStringList& concepts) {
        const QString concepto = concepts[int(random() % concepts.size())];
        // One draw in 500 or so gives a null folio. The narrow range also makes rows with equal
        // keys likely, which the search for the first position of a key needs.
        const int n = int(random() % 500);
        add(concepto, n == 0 ? QString() : QString::number(n));
    };
    for (int i = 0; i < 2000; ++i)
        randomRow(kConcepts);
    RankIndex index(layout, {0, 1});
    std::vector<int> order;
    // The result tells whether the order was made anew: true for the first call, false for the
    // second, which finds nothing to do.
    EXPECT_TRUE(index.bringUpToDate(storage, rows, collation, order));
    EXPECT_FALSE(index.bringUpToDate(storage, rows, collation, order));
    const quint64 builds = index.builds();

    // Appended rows bring texts never seen, before, between and after the ranked ones.
    const QStringList more = kConcepts + QStringList{QStringLiteral("AAA"), QStringLiteral("b"),
                                                     QStringLiteral("Ñandú"), QStringLiteral("zz")};
    for (int i = 0; i < 700; ++i) {
        randomRow(more);
        // The index has to be told of each appended row, by its number; the row is in the storage
        // by then.
        index.addPending(rows - 1);
    }
    EXPECT_TRUE(index.bringUpToDate(storage, rows, collation, order));
    EXPECT_GT(index.builds(), builds); // ranks changed
    EXPECT_TRUE(index.pending().empty());
    // Rows with equal keys must come out in the same sequence too, since whole orders are compared
    // and not just their keys.
    ASSERT_EQ(order, keyOrderOfAWholeBuild());

    // Every row's key is found at the first position of that key, searched from anywhere.
    const std::size_t k = index.keyCount();
    // A flat array with k ranks for each position of the order: with two key fields, position 5
    // has its ranks at 10 and 11.
    const std::vector<quint32>& keys = index.orderedKeys();
    ASSERT_EQ(keys.size(), order.size() * k);
    std::vector<std::size_t> positions(order.size());
    for (std::size_t p = 0; p < positions.size(); ++p)
        positions[p] = p;
    // Shuffled so that one search rarely starts near where the last one ended.
    std::shuffle(positions.begin(), positions.end(), random);
    for (const std::size_t p : positions) {
        const int found = index.findInOrder(&keys[p * k], k, order.size());
        // Position p has the key itself, so the first position with that key exists and can't lie
        // after p. The check on found - 1 then proves that no earlier neighbour shares it.
        ASSERT_GE(found, 0);
        ASSERT_LE(std::size_t(found), p);
        ASSERT_TRUE(std::equal(&keys[found * k], &keys[found * k] + k, &keys[p * k]));
        if (found > 0) {
            ASSERT_FALSE(std::equal(&keys[(found - 1) * k], &keys[found * k], &keys[p * k]));
        }
    }
    // The ranks of a text looked up are those its rows carry.
    for (std::size_t p = 0; p < order.size(); p += 37) {
        const char* rec = storage.row(order[p]);
        for (std::size_t fi = 0; fi < k; ++fi) {
            // A null field has no text to look up.
            if (NullBit(rec, int(fi)))
                continue;
            QString scratch;
            const KeyLookup found =
                index.lookupText(fi, storage.storedText(rec, int(fi), scratch), storage);
            EXPECT_TRUE(found.held);
            EXPECT_EQ(found.rank, keys[p * k + fi]);
            EXPECT_TRUE(found.part == storage.keyPart(rec, int(fi)));
        }
    }
}

TEST_F(RankIndexTest, AnEditedKeyCallsForANewOrderAndOtherFieldsDoNot) {
    for (int i = 0; i < 6; ++i)
        add(QStringLiteral("B"), QString::number(i));
    RankIndex index(layout, {0, 1});
    std::vector<int> order;
    index.build(storage, rows, collation, order);
    ASSERT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    std::vector<char> edited(storage.row(2), storage.row(2) + layout.recordSize);
    WriteAs<qint32>(edited.data() + layout.offset[2], 12);
    SetNullBit(edited.data(), 2, false);
    // Partidas is not among the key fields 0 and 1, so a new number there leaves the order valid.
    EXPECT_FALSE(index.keyChanged(storage.row(2), edited.data(), layout));
    SetNullBit(edited.data(), 1, true); // the folio made null
    EXPECT_TRUE(index.keyChanged(storage.row(2), edited.data(), layout));
    // Undone so that the next check rests on the changed Concepto alone.
    SetNullBit(edited.data(), 1, false);
    storage.writeText(edited.data(), 0, QStringLiteral("A"));
    EXPECT_TRUE(index.keyChanged(storage.row(2), edited.data(), layout));

    std::memcpy(storage.row(2), edited.data(), edited.size());
    // The row was overwritten directly in the storage, which the index can't notice. Without this
    // call bringUpToDate would have no reason to order the rows again.
    index.markStale();
    EXPECT_TRUE(index.bringUpToDate(storage, rows, collation, order));
    // Row 2 now has "A" and comes first; the others keep "B" and stay sorted by folio.
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1, 3, 4, 5}));
    const KeyLookup a = index.lookupText(0, QStringLiteral("A"), storage);
    const KeyLookup b = index.lookupText(0, QStringLiteral("B"), storage);
    EXPECT_EQ(a.rank, 1u);
    EXPECT_EQ(b.rank, 2u);
}

// Row 0 goes into the built order and rows 1 to 4 stay pending. They have no place in the order
// yet, so they are matched by the key parts stored in the rows instead of by rank.
TEST_F(RankIndexTest, RowsAppendedSinceTheOrderAreFoundByTheirStoredKey) {
    add(QStringLiteral("Compra"), QStringLiteral("1"));
    RankIndex index(layout, {0, 1});
    std::vector<int> order;
    index.build(storage, rows, collation, order);
    for (const QString& concepto :
         {QStringLiteral("Łódź"), QStringLiteral("Compra"), QStringLiteral("Łódź"), QString()})
        index.addPending(add(concepto, QStringLiteral("7")));

    // Gives the number of the pending row, -1 when no pending row has the key, and -2 when one of
    // the texts is not held at all, in which case there is no key part to search with. count is
    // the number of leading key fields compared.
    auto pendingRow = [&](const QString& concepto, const QString& folio, std::size_t count) {
        const KeyLookup parts[] = {index.lookupText(0, concepto, storage),
                                   index.lookupText(1, folio, storage)};
        if (!parts[0].held || !parts[1].held)
            return -2;
        const InlineKey keys[] = {parts[0].part, parts[1].part};
        return index.pendingRowFor(keys, count, storage);
    };
    // Written and looked up in the same form: a text outside the code page is found as written.
    EXPECT_EQ(pendingRow(QStringLiteral("Łódź"), QStringLiteral("7"), 2), 1);
    EXPECT_EQ(pendingRow(QStringLiteral("Compra"), QStringLiteral("7"), 2), 2);
    EXPECT_EQ(pendingRow(QStringLiteral("Compra"), QStringLiteral("1"), 2), -1); // in the order
    // With one field compared the folio plays no part, and row 2 is the first pending row with
    // this Concepto.
    EXPECT_EQ(pendingRow(QStringLiteral("Compra"), QStringLiteral("7"), 1), 2);
    EXPECT_EQ(pendingRow(QStringLiteral("compra"), QStringLiteral("7"), 2), -2); // never held
    EXPECT_EQ(index.lookupText(0, QStringLiteral("Compra"), storage).rank, 1u);
    // The text is held, as a pending row uses it, but it gets a rank when the order is next
    // brought up to date. Ranks given start at 1, so 0 can mean none.
    EXPECT_EQ(index.lookupText(0, QStringLiteral("Łódź"), storage).rank, 0u); // not ranked yet
}
