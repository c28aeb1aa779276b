#include "table/PartnerWalk.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Key = std::pair<const char*, const char*>;

// A table of (Clave, Num, Id) rows, ordered by key; ids count rows from 1 as they were added.
std::unique_ptr<MemTable> Table(const char* name, const std::vector<Key>& keys) {
    auto t = std::make_unique<MemTable>(
        QString::fromLatin1(name),
        std::vector<FieldDef>{{QStringLiteral("Clave"), FieldType::Text, 20, {}, {}},
                              {QStringLiteral("Num"), FieldType::Text, 10, {}, {}},
                              {QStringLiteral("Id"), FieldType::Integer, 0, {}, {}}});
    t->open();
    int id = 0;
    for (const auto& [clave, num] : keys)
        t->appendRecord({QString::fromLatin1(clave), QString::fromLatin1(num), ++id});
    t->setIndexFieldNames(QStringLiteral("Clave;Num"));
    return t;
}

// The visits of a walk: (id of the walked row, id of its partner or 0 for none).
using Visits = std::vector<std::pair<int, int>>;

Visits Walk(MemTable& in, const MemTable& of, const KnownPartners& known,
            const std::function<void(int, int)>& also = {}) {
    Visits visits;
    std::vector<int> ticks;
    WalkWithPartners(
        in, of, known,
        [&](int row, int partner) {
            visits.emplace_back(of.intAt(row, 2), partner < 0 ? 0 : in.intAt(partner, 2));
            if (also)
                also(row, partner);
        },
        [&](int position) { ticks.push_back(position); });
    // Every position is told, in order, visited or not.
    EXPECT_EQ(int(ticks.size()), of.recordCount());
    for (std::size_t i = 0; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i], int(i));
    return visits;
}

} // namespace

TEST(PartnerWalk, PairsEachRowInOrderWithTheFirstRowOfItsKey) {
    // Row counts on both sides of the look-ahead distances, so that partners found ahead of
    // their turn and found at it are both met.
    for (const int extra : {0, 40}) {
        std::vector<Key> inKeys = {{"b", "2"}, {"a", "1"}, {"b", "2"}, {"c", "3"}};
        std::vector<Key> ofKeys = {{"c", "3"}, {"d", "4"}, {"b", "2"}, {"a", "1"}};
        Visits expected = {{4, 2}, {3, 1}, {1, 4}, {2, 0}};
        for (int i = 0; i < extra; ++i) {
            inKeys.push_back({"z", "9"});
            ofKeys.push_back({"y", "9"});
            expected.push_back({5 + i, 0});
        }
        const auto in = Table("in", inKeys);
        const auto of = Table("of", ofKeys);
        EXPECT_EQ(Walk(*in, *of, KnownPartners{}), expected) << extra;
    }
}

TEST(PartnerWalk, FindsRowsAppendedOnTheWay) {
    // Each row without a partner appends one of its key: the next row of that key finds it.
    const auto in = Table("in", {{"a", "1"}});
    const auto of = Table("of", {{"b", "1"}, {"b", "1"}, {"a", "1"}, {"c", "1"}, {"c", "1"}});
    int id = 100;
    const Visits visits = Walk(*in, *of, KnownPartners{}, [&](int row, int partner) {
        if (partner < 0)
            in->appendRecord({of->textAt(row, 0), of->textAt(row, 1), ++id});
    });
    EXPECT_EQ(visits, (Visits{{3, 1}, {1, 0}, {2, 101}, {4, 0}, {5, 102}}));
}

TEST(PartnerWalk, AWalkBackSkipsTheRowsFoundOnceAndUsesThePartnersKnown) {
    const auto branch = Table("branch", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"e", "5"}});
    const auto server = Table("server", {{"a", "1"}, {"b", "2"}, {"b", "2"}, {"d", "4"}});
    KnownPartners known;
    known.partnerOf.assign(std::size_t(branch->rowCountAll()), -1);
    known.found.assign(std::size_t(branch->rowCountAll()), 0);
    Walk(*branch, *server, KnownPartners{{}, {}, &known}, [&](int row, int partner) {
        if (partner >= 0)
            known.note(partner, row, false);
    });
    // "a" was found once: settled. "b" was found twice: visited with the first that found it.
    // "c" and "e" were found by none: searched for.
    EXPECT_EQ(Walk(*server, *branch, known), (Visits{{2, 2}, {3, 0}, {4, 0}}));
}

TEST(PartnerWalk, ARowFoundByANullKeyIsNotSettled) {
    KnownPartners known;
    known.note(0, 7, true);
    known.note(1, 8, false);
    EXPECT_EQ(known(0), KnownPartners::kUnknown);
    EXPECT_EQ(known(1), KnownPartners::kSettled);
    EXPECT_EQ(known(2), KnownPartners::kUnknown);
    known.note(1, 9, false);
    EXPECT_EQ(known(1), 8);
}
