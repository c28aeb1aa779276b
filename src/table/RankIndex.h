#pragma once

#include "table/KeyMap.h"
#include "table/RowStorage.h"

#include <QStringView>
#include <string>
#include <unordered_map>
#include <vector>

class CollationKeys;

// The first position in [first, last) at which `before` turns false (it holds on a leading run
// of the positions, then no more), searched from a hint in [first, last): galloping away from
// the hint in doubling steps, then halving. A few steps when the answer lies near the hint.
template <typename Before>
std::size_t GallopFirstNotBefore(std::size_t first, std::size_t last, std::size_t hint,
                                 Before before) {
    std::size_t low = first;
    std::size_t high = last;
    if (before(hint)) {
        low = hint + 1;
        for (std::size_t step = 1;; step *= 2) {
            const std::size_t probe = hint + step;
            if (probe >= last)
                break;
            if (!before(probe)) {
                high = probe;
                break;
            }
            low = probe + 1;
        }
    } else {
        high = hint;
        for (std::size_t step = 1;; step *= 2) {
            if (step > hint - first)
                break;
            const std::size_t probe = hint - step;
            if (before(probe)) {
                low = probe + 1;
                break;
            }
            high = probe;
        }
    }
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (before(mid))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// What the index knows of a text: its rank at the last build (0: none) and, when a row can hold
// it, the form it is stored in.
struct KeyLookup {
    quint32 rank = 0;
    bool held = false;
    InlineKey part;
};

// The distinct texts of an index field by rank (rank 0, null, stays empty), as the field keeps
// them: inline keys, or shared text ids.
struct RankedTexts {
    std::vector<InlineKey> keys;
    std::vector<quint32> ids;
    std::size_t size() const { return std::max(keys.size(), ids.size()); }
};

// A sorted order of a table's rows on text fields, held as ranks: every distinct text of an
// index field gets its place in the collation order once, and rows are then sorted and searched
// on whole numbers. Rows appended since the last build wait aside until the order is next
// needed, and are found meanwhile by their stored key.
class RankIndex {
public:
    struct FieldRanks {
        int field = -1;
        bool inlined = false;
        KeyMap inlineRanks;                // inline text -> rank
        std::vector<quint32> rankByPoolId; // shared text id -> rank (0: not ranked)
        quint32 rankCount = 0;             // ranks run from 1 to this
    };

    // The index fields of a layout, in key order; the order is to be built.
    RankIndex(const RecordLayout& layout, const std::vector<int>& fields);

    const std::vector<FieldRanks>& fields() const { return mFields; }
    std::size_t keyCount() const { return mFields.size(); }
    // The ranks of the rows in the current order, flattened, keyCount() a row.
    const std::vector<quint32>& orderedKeys() const { return mOrderedKeys; }
    const std::vector<int>& pending() const { return mPending; }
    bool stale() const { return mStale; }
    // A rank stands for texts that differ but collate equal.
    bool sharedRanks() const { return mSharedRanks; }
    // Orders made so far: ranks change with each.
    quint64 builds() const { return mBuilds; }

    // Ranks every text and sorts all rows of the storage into order.
    void build(const RowStorage& storage, int rowCount, const CollationKeys& collation,
               std::vector<int>& order);
    // Brings the rows appended since into order, as a whole build would place them.
    void mergePending(const RowStorage& storage, const CollationKeys& collation,
                      std::vector<int>& order);
    // Builds or merges, whichever the order needs; false when it was current already.
    bool bringUpToDate(const RowStorage& storage, int rowCount, const CollationKeys& collation,
                       std::vector<int>& order);
    // A row appended since the order was made.
    void addPending(int rowId) { mPending.push_back(rowId); }
    // Whether an edit changed a row's key: the order must then be made again.
    bool keyChanged(const char* stored, const char* edited, const RecordLayout& layout) const;
    void markStale() { mStale = true; }
    // The rows are gone: the index keeps its fields only.
    void forget();

    // Position in an order of `orderSize` rows of the first row whose leading ranks are these,
    // or -1. Key searches often come in their own sorted order, so the search starts where the
    // last one ended and gallops from there.
    int findInOrder(const quint32* key, std::size_t count, std::size_t orderSize) const {
        const std::size_t k = mFields.size();
        if (orderSize == 0)
            return -1;
        const quint32* keys = mOrderedKeys.data();
        auto before = [&](std::size_t position) {
            const quint32* at = keys + position * k;
            for (std::size_t i = 0; i < count; ++i)
                if (at[i] != key[i])
                    return at[i] < key[i];
            return false;
        };
        const std::size_t low =
            GallopFirstNotBefore(0, orderSize, std::min(mFinger, orderSize - 1), before);
        mFinger = std::min(low, orderSize - 1);
        if (low >= orderSize)
            return -1;
        for (std::size_t i = 0; i < count; ++i)
            if (keys[low * k + i] != key[i])
                return -1;
        return int(low);
    }
    // What the index knows of a text of its fi-th field, already cut to the field's width.
    KeyLookup lookupText(std::size_t fi, QStringView text, const RowStorage& storage) const;
    // The first row appended since the last build whose leading key parts are these, or -1.
    int pendingRowFor(const InlineKey* parts, std::size_t count, const RowStorage& storage);
    // One text of each rank of the fi-th field.
    RankedTexts textsByRank(std::size_t fi) const;

private:
    void clearPending();

    std::vector<FieldRanks> mFields;
    std::vector<quint32> mOrderedKeys;
    std::vector<int> mPending;
    std::unordered_map<std::string, int> mPendingFirst; // stored key parts -> first such row
    int mPendingHashed = 0;                             // pending rows already in mPendingFirst
    bool mStale = true;
    bool mSharedRanks = false;
    quint64 mBuilds = 0;
    mutable std::size_t mFinger = 0; // where the last key search ended
};
