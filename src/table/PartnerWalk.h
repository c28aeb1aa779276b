#pragma once

#include "platform/Memory.h"
#include "table/CrossTableSearch.h"
#include "table/MemTable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

// What one walk learnt of the rows of the table it searched, by row id, for a walk the other
// way: the first row with a key that found each row, and how many rows found it. A row found by
// one row only, with a key that is not null, is settled: the walk back would find that same row
// and visit the same pair again.
struct KnownPartners {
    // A row the walk must search a partner for, and a row that needs no visit.
    static constexpr int kUnknown = -2;
    static constexpr int kSettled = -3;

    std::vector<int> partnerOf;
    std::vector<quint8> found; // 0, 1, or 2 for more
    // Where a walk notes what it learns (its own partners are not known beforehand).
    KnownPartners* notes = nullptr;

    int operator()(int row) const {
        if (std::size_t(row) >= partnerOf.size() || partnerOf[row] < 0)
            return kUnknown;
        return found[row] == 1 ? kSettled : partnerOf[row];
    }
    // A null key reads as empty when searched for, but is no empty text when searched among:
    // a row found by one is not settled.
    void note(int row, int partner, bool nullKey) {
        if (std::size_t(row) >= partnerOf.size()) {
            partnerOf.resize(std::size_t(row) + 1, -1);
            found.resize(std::size_t(row) + 1, 0);
        }
        if (partnerOf[row] < 0 && !nullKey)
            partnerOf[row] = partner;
        found[row] = quint8(std::min(found[row] + 1, 2));
    }
    void prefetch(int row) const {
        if (std::size_t(row) < partnerOf.size()) {
            PrefetchRead(&partnerOf[row]);
            PrefetchRead(&found[row]);
        }
    }
    void prefetchPartner(int partner) const {
        if (notes)
            notes->prefetch(partner);
    }
};

// Walks the rows of one table in its order and hands each to visit(row, partner) with the first
// row of the other table that has its key (-1: none); known gives the partners the caller knows
// already and the rows that need no visit; tick hears each position before its visit. The
// memory of the rows some steps ahead is asked for early, their records, then their key slots,
// then their partners' records, so that the waits of a large walk overlap instead of adding up.
// A partner among the rows the searched table held when the walk began cannot change on the
// way; one among rows appended on the way is looked for when its turn comes.
template <typename Visit, typename Tick>
void WalkWithPartners(MemTable& in, const MemTable& of, const KnownPartners& known, Visit visit,
                      Tick tick) {
    constexpr int kUnknown = KnownPartners::kUnknown;
    constexpr int kSettled = KnownPartners::kSettled;
    CrossTableSearch search(in, of);
    const int count = of.recordCount();
    // Partners found for the whole walk at once where the two orders allow it, unless the
    // caller knows most of them already.
    const std::vector<int> inOrder =
        known.partnerOf.empty() ? search.indexedRowsInOrder() : std::vector<int>();
    const bool ready = inOrder.size() == std::size_t(count);
    constexpr int kRecordAhead = 16;
    constexpr int kSlotsAhead = 10;
    constexpr int kPartnerAhead = 4;
    std::array<int, kPartnerAhead + 1> partners{};
    auto lookAhead = [&](int position) {
        if (const int p = position + kRecordAhead; p >= 0 && p < count)
            known.prefetch(of.rowIdAt(p));
        if (const int p = position + kSlotsAhead; p >= 0 && p < count) {
            const int row = of.rowIdAt(p);
            if (const int partner = known(row); partner != kSettled) {
                of.prefetchRow(row);
                if (!ready && partner == kUnknown)
                    search.prefetchLookup(row);
            }
        }
        if (const int p = position + kPartnerAhead; p >= 0 && p < count) {
            const int row = of.rowIdAt(p);
            int partner = known(row);
            if (partner == kUnknown)
                partner = ready ? inOrder[p] : search.indexedRowFor(row);
            partners[p % partners.size()] = partner;
            if (partner != kSettled) {
                in.prefetchRow(partner);
                known.prefetchPartner(partner);
            }
        }
    };
    for (int position = -kRecordAhead; position < 0; ++position)
        lookAhead(position);
    for (int position = 0; position < count; ++position) {
        tick(position);
        lookAhead(position);
        const int row = of.rowIdAt(position);
        int partner = partners[position % partners.size()];
        if (partner == kSettled)
            continue;
        if (partner < 0)
            partner = ready ? search.pendingRowFor(row) : search.firstRowFor(row);
        visit(row, partner);
    }
}
