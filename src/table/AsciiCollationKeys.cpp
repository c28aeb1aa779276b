/*
 * Builds a rank table for the ASCII characters from an ICU collator and checks it against that
 * collator before it counts as usable. The constructor splits each character's sort key into
 * levels, ranks the weights of each level, decides which levels keys may leave out or shorten,
 * then compares table keys with collator keys. That check goes through appendKey, so the ranks and
 * level flags must be final before it starts. mUsable is set last, so every early return leaves
 * the table unusable.
 */
#include "table/AsciiCollationKeys.h"

#include <algorithm>
#include <cstring>
#include <unicode/ucol.h>

namespace {

using Bytes = std::vector<unsigned char>;

// A sort key of the collator split into its levels: byte strings separated by 01, the key
// ended by 00 (bytes the collator never uses within a level).
std::vector<Bytes> levelsOf(const Bytes& key) {
    // Starts with one level, so an empty key still gives one empty level; 2A 01 05 01 05 00 gives
    // {2A}, {05}, {05}.
    std::vector<Bytes> levels(1);
    for (const unsigned char b : key) {
        if (b == 0)
            break;
        if (b == 1)
            levels.emplace_back();
        else
            levels.back().push_back(b);
    }
    return levels;
}

Bytes collatorKey(const UCollator* collator, const UChar* text, int length) {
    Bytes key(64);
    int size = ucol_getSortKey(collator, text, length, key.data(), int(key.size()));
    // ICU returns the size the whole key needs even when the buffer is too small, so a second call
    // with that size gets it complete.
    if (size > int(key.size())) {
        key.resize(size);
        size = ucol_getSortKey(collator, text, length, key.data(), int(key.size()));
    }
    key.resize(std::max(size, 0));
    return key;
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

// A key that is a prefix of another sorts first. Results are reduced to -1, 0 or 1 because the
// constructor compares two of them for equality.
int compareBytes(const Bytes& a, const Bytes& b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0)
        return sign(c);
    return (a.size() > b.size()) - (a.size() < b.size());
}

} // namespace

// The OR of all units stays below 0x80 only if no unit has a higher bit set; an empty text counts
// as ASCII.
bool AsciiCollationKeys::isAscii(QStringView text) {
    char16_t all = 0;
    for (const QChar c : text)
        all |= c.unicode();
    return all < 0x80;
}

bool AsciiCollationKeys::isAscii(const char* text, std::size_t length) {
    unsigned char all = 0;
    for (std::size_t i = 0; i < length; ++i)
        all |= static_cast<unsigned char>(text[i]);
    return all < 0x80;
}

void AsciiCollationKeys::appendKey(QStringView text, std::vector<unsigned char>& out) const {
    appendKey(text.utf16(), std::size_t(text.size()), out);
}

AsciiCollationKeys::AsciiCollationKeys(const UCollator* collator) {
    // Each character's weights, level by level, as the collator keys the character alone.
    std::array<std::vector<Bytes>, 128> weights;
    for (int c = 0; c < 128; ++c) {
        const UChar u = UChar(c);
        weights[c] = levelsOf(collatorKey(collator, &u, 1));
        if (weights[c].size() != weights[0].size())
            return;
    }
    mLevels = int(weights[0].size());
    if (mLevels < 1 || mLevels > kMaxLevels)
        return;
    for (int level = 0; level < mLevels; ++level) {
        std::vector<Bytes> distinct;
        for (const std::vector<Bytes>& w : weights)
            if (!w[level].empty())
                distinct.push_back(w[level]);
        const auto less = [](const Bytes& a, const Bytes& b) { return compareBytes(a, b) < 0; };
        std::sort(distinct.begin(), distinct.end(), less);
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        // Ranks start at 2: 1 closes a level, 0 the key.
        for (int c = 0; c < 128; ++c) {
            const Bytes& w = weights[c][level];
            if (w.empty())
                continue;
            // The weight is in the list, so the search lands on it: weights 05, 07, 09 get ranks
            // 2, 3, 4. At most 128 distinct weights give 129 at most, which fits a byte.
            const auto at = std::lower_bound(distinct.begin(), distinct.end(), w, less);
            mRank[level][c] = static_cast<unsigned char>(2 + (at - distinct.begin()));
        }
    }
    // Starts at 1 so the primary level is always written whole; appendKey's backward trim then
    // stops at the 1 that opens the trimmed level.
    for (int level = 1; level < mLevels; ++level) {
        std::array<int, 256> byPrimary;
        byPrimary.fill(-1);
        bool implied = true;
        for (int c = 0; c < 128 && implied; ++c) {
            int& seen = byPrimary[mRank[0][c]];
            if (seen < 0)
                seen = mRank[level][c];
            // A character with no primary weight must have none here either, or leaving the level
            // out would lose its difference.
            implied = seen == mRank[level][c] && (mRank[0][c] != 0 || mRank[level][c] == 0);
        }
        mImplied[level] = implied;
        bool trimmed = true;
        for (int c = 0; c < 128; ++c)
            trimmed = trimmed && (mRank[level][c] != 0) == (mRank[0][c] != 0);
        mTrimmed[level] = trimmed && !implied;
    }
    // The table holds when it orders every text of one and two characters as the collator
    // does: a contraction, an expansion or a numeric order among ASCII shows there.
    std::vector<std::vector<UChar>> texts;
    texts.reserve(128 + 128 * 128);
    for (int a = 0; a < 128; ++a) {
        texts.push_back({UChar(a)});
        for (int b = 0; b < 128; ++b)
            texts.push_back({UChar(a), UChar(b)});
    }
    std::vector<Bytes> theirs(texts.size());
    std::vector<Bytes> ours(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        theirs[i] = collatorKey(collator, texts[i].data(), int(texts[i].size()));
        appendKey(texts[i].data(), texts[i].size(), ours[i]);
    }
    std::vector<std::size_t> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return compareBytes(theirs[a], theirs[b]) < 0; });
    // Agreeing on every neighbour of the collator's order is agreeing on the whole order.
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::size_t a = order[i - 1];
        const std::size_t b = order[i];
        // Ties must agree as well: texts the collator holds equal need equal table keys.
        if (compareBytes(theirs[a], theirs[b]) != compareBytes(ours[a], ours[b]))
            return;
    }
    mUsable = true;
}
