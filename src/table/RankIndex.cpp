#include "table/RankIndex.h"

#include "table/CollationKeys.h"
#include "table/RankOrder.h"

#include <algorithm>

RankIndex::RankIndex(const RecordLayout& layout, const std::vector<int>& fields) {
    for (const int f : fields) {
        FieldRanks ranks;
        ranks.field = f;
        ranks.inlined = layout.inlineText[f];
        mFields.push_back(std::move(ranks));
    }
}

void RankIndex::forget() {
    for (FieldRanks& fr : mFields) {
        fr.inlineRanks = KeyMap();
        fr.rankByPoolId = {};
        fr.rankCount = 0;
    }
    mOrderedKeys = {};
    mPending = {};
    clearPending();
    mStale = true;
    mSharedRanks = false;
    mBuilds = 0;
    mFinger = 0;
}

void RankIndex::clearPending() {
    mPending.clear();
    mPendingFirst.clear();
    mPendingHashed = 0;
}

bool RankIndex::bringUpToDate(const RowStorage& storage, int rowCount,
                              const CollationKeys& collation, std::vector<int>& order) {
    if (mStale)
        build(storage, rowCount, collation, order);
    else if (!mPending.empty())
        mergePending(storage, collation, order);
    else
        return false;
    return true;
}

bool RankIndex::keyChanged(const char* stored, const char* edited,
                           const RecordLayout& layout) const {
    for (const FieldRanks& fr : mFields) {
        const int f = fr.field;
        const int off = layout.offset[f];
        if (NullBit(stored, f) != NullBit(edited, f) ||
            std::memcmp(stored + off, edited + off, layout.valueSize(f)) != 0)
            return true;
    }
    return false;
}

// Collation sort keys are made once per distinct text, not per comparison.
void RankIndex::build(const RowStorage& storage, int rowCount, const CollationKeys& collation,
                      std::vector<int>& order) {
    const RecordLayout& layout = storage.layout();
    const int n = rowCount;
    const std::size_t k = mFields.size();
    // What the last build left goes first, so that the old and the new never add up.
    mOrderedKeys = {};
    mSharedRanks = false;
    for (FieldRanks& fr : mFields) {
        fr.inlineRanks = KeyMap();
        fr.rankByPoolId = {};
    }
    std::vector<quint32> rowRanks(std::size_t(n) * k, 0);
    for (std::size_t fi = 0; fi < k; ++fi) {
        FieldRanks& fr = mFields[fi];
        const int f = fr.field;
        const int offset = layout.offset[f];
        // Distinct texts, numbered as first met; a row keeps its text's number + 1 (0: null)
        // where its rank goes later.
        // An inline text is read from the first row that holds it, a pooled one by its id: no
        // copies.
        std::vector<int> firstRow;
        std::vector<quint32> pooledIds;
        KeyMap distinct;
        std::vector<quint32> numberOfId;
        const TextPool* pool = fr.inlined ? nullptr : &storage.pool(f);
        if (fr.inlined) {
            // Folios are nearly all distinct, concept names few: the map is made the size the
            // first rows suggest rather than grown step by step through a million.
            KeyMap sample;
            const int probe = std::min(n, 1024);
            for (int r = 0; r < probe; ++r)
                if (const char* rec = storage.row(r); !NullBit(rec, f))
                    sample.insert(InlineKeyAt(rec + offset), 0);
            distinct.reserve(sample.size() * 2 > std::size_t(probe) ? std::size_t(n) : 1024);
            for (int r = 0; r < n; ++r) {
                const char* rec = storage.row(r);
                if (NullBit(rec, f))
                    continue;
                const InlineKey key = InlineKeyAt(rec + offset);
                const quint32 number = distinct.insert(key, quint32(firstRow.size()));
                if (number == firstRow.size())
                    firstRow.push_back(r);
                rowRanks[std::size_t(r) * k + fi] = number + 1;
            }
        } else {
            numberOfId.assign(pool->size(), 0);
            for (int r = 0; r < n; ++r) {
                const char* rec = storage.row(r);
                if (NullBit(rec, f))
                    continue;
                const quint32 id = ReadAs<quint32>(rec + offset);
                if (numberOfId[id] == 0) {
                    pooledIds.push_back(id);
                    numberOfId[id] = quint32(pooledIds.size());
                }
                rowRanks[std::size_t(r) * k + fi] = numberOfId[id];
            }
        }
        const std::size_t count = fr.inlined ? firstRow.size() : pooledIds.size();
        const CollationKeys::Ranking ranking =
            collation.rank(count, [&](std::size_t i, QString&) -> CollationKeys::Text {
                if (!fr.inlined)
                    return QStringView(pool->text(pooledIds[i]));
                const char* rec = storage.row(firstRow[i]) + offset;
                return {rec + 1, static_cast<unsigned char>(rec[0])};
            });
        std::vector<quint32> rankOfNumber(count);
        quint32 rank = 0;
        for (std::size_t i = 0; i < ranking.order.size(); ++i) {
            // Texts equal under the collation share a rank: they are the same key.
            if (!ranking.sameAsPrevious[i])
                ++rank;
            else
                mSharedRanks = true;
            rankOfNumber[ranking.order[i]] = rank;
        }
        fr.rankCount = rank;
        // What a key search needs: the rank of an exact text. The map of distinct texts
        // becomes it, numbers turned into ranks.
        if (fr.inlined) {
            distinct.remap(rankOfNumber);
            fr.inlineRanks = std::move(distinct);
        } else {
            fr.rankByPoolId.assign(pool->size(), 0);
            for (std::size_t id = 0; id < numberOfId.size(); ++id)
                if (numberOfId[id] != 0)
                    fr.rankByPoolId[id] = rankOfNumber[numberOfId[id] - 1];
        }
        for (int r = 0; r < n; ++r) {
            quint32& value = rowRanks[std::size_t(r) * k + fi];
            value = value ? rankOfNumber[value - 1] : 0;
        }
    }
    SortRowsByRanks(rowRanks, k, order);
    // The keys again, now in the order's sequence, so that a search reads them in a row.
    mOrderedKeys.resize(std::size_t(n) * k);
    for (int i = 0; i < n; ++i)
        std::memcpy(&mOrderedKeys[std::size_t(i) * k], &rowRanks[std::size_t(order[i]) * k],
                    k * sizeof(quint32));
    clearPending();
    mStale = false;
    ++mBuilds;
}

RankedTexts RankIndex::textsByRank(std::size_t fi) const {
    const FieldRanks& fr = mFields[fi];
    RankedTexts texts;
    if (fr.inlined) {
        texts.keys.resize(fr.rankCount + 1);
        fr.inlineRanks.forEach([&](const InlineKey& key, quint32 r) { texts.keys[r] = key; });
    } else {
        texts.ids.resize(fr.rankCount + 1);
        for (std::size_t id = 0; id < fr.rankByPoolId.size(); ++id)
            if (fr.rankByPoolId[id] != 0)
                texts.ids[fr.rankByPoolId[id]] = quint32(id);
    }
    return texts;
}

// Only the texts without a rank are placed among the ranked ones, mostly by a few comparisons
// each, and the new rows are merged into the order.
void RankIndex::mergePending(const RowStorage& storage, const CollationKeys& collation,
                             std::vector<int>& order) {
    const RecordLayout& layout = storage.layout();
    const std::size_t k = mFields.size();
    const std::vector<int>& pending = mPending;
    const std::size_t p = pending.size();
    const std::size_t n = order.size();
    std::vector<quint32> pendingRanks(p * k, 0);
    for (std::size_t fi = 0; fi < k; ++fi) {
        FieldRanks& fr = mFields[fi];
        const int f = fr.field;
        const int offset = layout.offset[f];
        const TextPool* pool = fr.inlined ? nullptr : &storage.pool(f);
        // The texts without a rank, each once, numbered as first met; a row keeps its text's
        // number + 1 (0: the text has a rank already, or the value is null).
        std::vector<int> newFirstRow;
        std::vector<quint32> newIds;
        KeyMap newNumbers;
        std::vector<quint32> numberOfId(pool ? pool->size() : 0, 0);
        std::vector<quint32> rowNumber(p, 0);
        for (std::size_t i = 0; i < p; ++i) {
            const char* rec = storage.row(pending[i]);
            if (NullBit(rec, f))
                continue;
            if (fr.inlined) {
                const InlineKey key = InlineKeyAt(rec + offset);
                if (const std::optional<quint32> rank = fr.inlineRanks.find(key)) {
                    pendingRanks[i * k + fi] = *rank;
                    continue;
                }
                const quint32 number = newNumbers.insert(key, quint32(newFirstRow.size()));
                if (number == newFirstRow.size())
                    newFirstRow.push_back(pending[i]);
                rowNumber[i] = number + 1;
            } else {
                const quint32 id = ReadAs<quint32>(rec + offset);
                if (id < fr.rankByPoolId.size() && fr.rankByPoolId[id] != 0) {
                    pendingRanks[i * k + fi] = fr.rankByPoolId[id];
                    continue;
                }
                if (numberOfId[id] == 0) {
                    newIds.push_back(id);
                    numberOfId[id] = quint32(newIds.size());
                }
                rowNumber[i] = numberOfId[id];
            }
        }
        const std::size_t count = fr.inlined ? newFirstRow.size() : newIds.size();
        if (count == 0)
            continue;
        auto newText = [&](std::size_t i, QString&) -> CollationKeys::Text {
            if (!fr.inlined)
                return QStringView(pool->text(newIds[i]));
            const char* rec = storage.row(newFirstRow[i]) + offset;
            return {rec + 1, static_cast<unsigned char>(rec[0])};
        };
        const CollationKeys::Ranking ranking = collation.rank(count, newText);

        // One text of each rank there is, to place the new ones among.
        const quint32 rankCount = fr.rankCount;
        const RankedTexts ranked = textsByRank(fi);
        QString rankedScratch;
        auto rankedText = [&](std::size_t r) -> QStringView {
            if (!fr.inlined)
                return pool->text(ranked.ids[r]);
            const InlineKey& key = ranked.keys[r];
            rankedScratch =
                FromAnsi(key.bytes.data() + 1, static_cast<unsigned char>(key.bytes[0]));
            return rankedScratch;
        };

        // Each group of new texts equal under the collation either equals a rank there is or
        // goes just before one (rankCount + 1: after them all). Groups come in order, so each
        // search gallops on from where the last one ended.
        struct Group {
            quint32 at;
            bool equal;
        };
        std::vector<Group> groups;
        std::vector<quint32> groupOfNumber(count);
        quint32 at = 1;
        QString scratch;
        for (std::size_t i = 0; i < count; ++i) {
            const quint32 number = ranking.order[i];
            if (i > 0 && ranking.sameAsPrevious[i]) {
                groupOfNumber[number] = quint32(groups.size() - 1);
                mSharedRanks = true;
                continue;
            }
            const QStringView text = newText(number, scratch).view(scratch);
            auto before = [&](std::size_t r) { return collation.compare(rankedText(r), text) < 0; };
            if (at <= rankCount)
                at = quint32(GallopFirstNotBefore(at, std::size_t(rankCount) + 1, at, before));
            const bool equal = at <= rankCount && collation.compare(rankedText(at), text) == 0;
            groups.push_back({at, equal});
            mSharedRanks = mSharedRanks || equal;
            groupOfNumber[number] = quint32(groups.size() - 1);
        }

        // Ranks again, the new groups in their places.
        std::vector<quint32> newRankOfOld(rankCount + 1, 0);
        std::vector<quint32> groupRank(groups.size());
        std::size_t g = 0;
        quint32 inserted = 0;
        for (quint32 r = 1; r <= rankCount + 1; ++r) {
            for (; g < groups.size() && groups[g].at == r; ++g) {
                if (!groups[g].equal)
                    groupRank[g] = r + inserted++;
            }
            if (r <= rankCount)
                newRankOfOld[r] = r + inserted;
        }
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].equal)
                groupRank[i] = newRankOfOld[groups[i].at];
        fr.rankCount = rankCount + inserted;

        for (std::size_t position = 0; position < n; ++position) {
            quint32& r = mOrderedKeys[position * k + fi];
            r = newRankOfOld[r];
        }
        if (fr.inlined) {
            fr.inlineRanks.remap(newRankOfOld);
            for (std::size_t number = 0; number < count; ++number)
                fr.inlineRanks.insert(InlineKeyAt(storage.row(newFirstRow[number]) + offset),
                                      groupRank[groupOfNumber[number]]);
        } else {
            for (quint32& r : fr.rankByPoolId)
                r = newRankOfOld[r];
            fr.rankByPoolId.resize(pool->size(), 0);
            for (std::size_t number = 0; number < count; ++number)
                fr.rankByPoolId[newIds[number]] = groupRank[groupOfNumber[number]];
        }
        for (std::size_t i = 0; i < p; ++i) {
            quint32& r = pendingRanks[i * k + fi];
            r = rowNumber[i] ? groupRank[groupOfNumber[rowNumber[i] - 1]] : newRankOfOld[r];
        }
    }

    // The new rows in key order, then merged with the old: on equal keys the old rows, added
    // earlier, come first, as a whole build would have them.
    std::vector<quint32> sorted(p);
    for (std::size_t i = 0; i < p; ++i)
        sorted[i] = quint32(i);
    auto keyLess = [k](const quint32* a, const quint32* b) {
        for (std::size_t i = 0; i < k; ++i)
            if (a[i] != b[i])
                return a[i] < b[i];
        return false;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](quint32 a, quint32 b) {
        return keyLess(&pendingRanks[a * k], &pendingRanks[b * k]);
    });
    std::vector<int> merged;
    merged.reserve(n + p);
    std::vector<quint32> keys;
    keys.reserve((n + p) * k);
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < n || b < p) {
        const bool takeNew =
            a == n || (b < p && keyLess(&pendingRanks[sorted[b] * k], &mOrderedKeys[a * k]));
        if (takeNew) {
            merged.push_back(pending[sorted[b]]);
            keys.insert(keys.end(), &pendingRanks[sorted[b] * k], &pendingRanks[sorted[b] * k] + k);
            ++b;
        } else {
            merged.push_back(order[a]);
            keys.insert(keys.end(), &mOrderedKeys[a * k], &mOrderedKeys[a * k] + k);
            ++a;
        }
    }
    order = std::move(merged);
    mOrderedKeys = std::move(keys);
    clearPending();
    ++mBuilds;
}

KeyLookup RankIndex::lookupText(std::size_t fi, QStringView text, const RowStorage& storage) const {
    const FieldRanks& fr = mFields[fi];
    KeyLookup found;
    if (fr.inlined) {
        found.part = InlineForm(text);
        found.held = true;
        found.rank = fr.inlineRanks.find(found.part).value_or(0);
        return found;
    }
    if (const std::optional<quint32> id = storage.pool(fr.field).find(text)) {
        found.part.bytes[0] = kPooledMark;
        std::memcpy(found.part.bytes.data() + 1, &*id, sizeof(quint32));
        found.held = true;
        found.rank = *id < fr.rankByPoolId.size() ? fr.rankByPoolId[*id] : 0;
    }
    return found;
}

int RankIndex::pendingRowFor(const InlineKey* parts, std::size_t count, const RowStorage& storage) {
    const std::size_t k = mFields.size();
    if (count < k) {
        // A search on the leading fields only: rare, and the pending rows are few.
        for (const int row : mPending) {
            const char* rec = storage.row(row);
            std::size_t i = 0;
            while (i < count && storage.keyPart(rec, mFields[i].field) == parts[i])
                ++i;
            if (i == count)
                return row;
        }
        return -1;
    }
    auto joined = [k](const InlineKey* from) {
        return std::string(reinterpret_cast<const char*>(from), k * sizeof(InlineKey));
    };
    std::vector<InlineKey> rowParts(k);
    for (; mPendingHashed < int(mPending.size()); ++mPendingHashed) {
        const int row = mPending[mPendingHashed];
        for (std::size_t i = 0; i < k; ++i)
            rowParts[i] = storage.keyPart(storage.row(row), mFields[i].field);
        mPendingFirst.emplace(joined(rowParts.data()), row); // keeps the first
    }
    const auto it = mPendingFirst.find(joined(parts));
    return it == mPendingFirst.end() ? -1 : it->second;
}
