#include "table/RankOrder.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

// Where the ranks of a row fit one 64-bit number, the rows are sorted on it digit by digit,
// least significant first: each pass keeps the order of the one before, so rows of one key
// stay in the order they were added, and a million rows cost a few sweeps, not a comparison
// sort's twenty.
void radixSort(std::vector<quint64>& keys, std::vector<int>& rows, int bits) {
    constexpr int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t(1) << kDigitBits;
    std::vector<quint64> keysOut(keys.size());
    std::vector<int> rowsOut(rows.size());
    for (int shift = 0; shift < bits; shift += kDigitBits) {
        std::array<std::size_t, kBuckets> place{};
        for (const quint64 key : keys)
            ++place[(key >> shift) & (kBuckets - 1)];
        std::size_t sum = 0;
        for (std::size_t& p : place) {
            const std::size_t count = p;
            p = sum;
            sum += count;
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::size_t to = place[(keys[i] >> shift) & (kBuckets - 1)]++;
            keysOut[to] = keys[i];
            rowsOut[to] = rows[i];
        }
        keys.swap(keysOut);
        rows.swap(rowsOut);
    }
}

} // namespace

void SortRowsByRanks(const std::vector<quint32>& rowRanks, std::size_t k, std::vector<int>& order) {
    const std::size_t n = k == 0 ? 0 : rowRanks.size() / k;
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = int(i);
    std::vector<int> width(k, 0);
    int bits = 0;
    for (std::size_t f = 0; f < k; ++f) {
        quint32 highest = 0;
        for (std::size_t r = 0; r < n; ++r)
            highest = std::max(highest, rowRanks[r * k + f]);
        width[f] = std::bit_width(highest);
        bits += width[f];
    }
    if (bits <= 64) {
        std::vector<quint64> keys(n, 0);
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t f = 0; f < k; ++f)
                keys[r] = (keys[r] << width[f]) | rowRanks[r * k + f];
        radixSort(keys, order, bits);
        return;
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const quint32* ka = &rowRanks[std::size_t(a) * k];
        const quint32* kb = &rowRanks[std::size_t(b) * k];
        for (std::size_t i = 0; i < k; ++i)
            if (ka[i] != kb[i])
                return ka[i] < kb[i];
        return a < b; // rows of one key keep the order they were added in
    });
}
