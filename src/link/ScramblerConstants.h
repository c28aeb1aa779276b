#pragma once

// Constants of the handshake scramblers. The stored hidden texts and the server peer depend
// on them: change them only together with every stored scrambled text.
namespace scrambler {

// ScrambleText / UnscrambleText. With these values every output character is printable
// ASCII, so a scrambled token survives the ANSI code page and line framing of the wire.
inline constexpr int kPMin = 3; // P is drawn uniformly from [kPMin, kPMax]
inline constexpr int kPMax = 9;
inline constexpr int kQMin = 2; // Q likewise from [kQMin, kQMax]
inline constexpr int kQMax = 11;
inline constexpr int kPMultiplier = 7; // first header character: P * multiplier + base
inline constexpr int kPBase = 0x2A;
inline constexpr int kQBase = 0x41; // second header character: Q + base
inline constexpr int kHighAddend = 0x2C;
inline constexpr int kLowAddend = 0x52;
inline constexpr int kCarryMask = 0x0F;
inline constexpr int kCounterStart = 1;
inline constexpr int kCounterDivisor = 2; // the counter grows by |P| / divisor per character
inline constexpr int kCounterBound = 20;  // and returns to its start once above the bound
inline constexpr int kSignPeriod = 5;     // P changes sign after every this many characters

// ScrambleSimple / UnscrambleSimple. The output is printable for A in [kSimpleAMin, kSimpleAMax].
inline constexpr int kSimpleAMin = 1;
inline constexpr int kSimpleAMax = 12;
inline constexpr int kSimpleABase = 0x60;      // second header character: A + base
inline constexpr int kSimpleFillerBase = 0x4B; // first header character, never read back
inline constexpr int kSimpleHighAddend = 0x28;
inline constexpr int kSimpleLowAddend = 0x50;
inline constexpr int kSimpleCounterStart = 3;
inline constexpr int kSimpleCounterStep = 2;
inline constexpr int kSimpleCounterBound = 17;
inline constexpr int kSimpleCounterRestart = 4;

} // namespace scrambler
