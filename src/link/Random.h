#pragma once

#include <cstdint>

// The process-wide random generator, seeded from the clock on first use. Only the handshake
// scrambler draws from it; tests reseed it to repeat a draw.
int RandomInt(int low, int high); // uniform over [low, high]
void SeedRandom(std::uint64_t seed);
