// Amounts compared at a number of decimals: cut, not rounded, for every count a field holds.
#include "recon/DocumentComparison.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

Currency units(qint64 count) {
    Currency c;
    c.units = count;
    return c;
}

TEST(AmountsDiffer, CutsTowardZeroAtEachScaleForAnyCount) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct Case {
        qint64 branch;
        qint64 server;
        int decimals;
        bool differ;
    } cases[] = {
        {12345, 12349, 3, false},   // 1.2345 and 1.2349 both read 1.234
        {12345, 12350, 3, true},    // 1.234 and 1.235
        {12345, 12399, 2, false},   // 1.23
        {-12345, -12349, 3, false}, // cut toward zero on the negative side too
        {-12345, -12350, 3, true},
        {-9, 9, 3, false},  // -0.0009 and 0.0009 both read 0.000
        {-10, 10, 3, true}, // -0.001 and 0.001
        {-10, 0, 2, false},
        {12345, 12346, 5, true},      // more decimals than stored: every
                                      // unit counts
        {kMax, kMax - 1, 5, true},    // no product overflows, however large the count
        {kMax, kMax - 807, 1, false}, // ...775807 and ...775000 read alike at one decimal
        {kMax, kMax - 808, 1, true},
        {kMin, kMin + 1, 2, false},
        {kMin, kMin + 100, 2, true},
        {kMin, kMax, 5, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AmountsDiffer(units(c.branch), units(c.server), ScaleFactor(c.decimals)),
                  c.differ)
            << c.branch << " vs " << c.server << " at " << c.decimals << " decimals";
}

} // namespace
