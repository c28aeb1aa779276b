/*
 * Draws and reseeds share one function-local engine, so a SeedRandom before the first draw still
 * builds it from the clock, then replaces that seed.
 */
#include "link/Random.h"

#include <cassert>
#include <chrono>
#include <random>

namespace {

std::mt19937_64& generator() {
    static std::mt19937_64 engine(static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    return engine;
}

} // namespace

int RandomInt(int low, int high) {
    assert(low <= high);
    return std::uniform_int_distribution<int>(low, high)(generator());
}

void SeedRandom(std::uint64_t seed) {
    generator().seed(seed);
}
