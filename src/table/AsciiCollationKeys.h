#pragma once

#include <QStringView>
#include <array>
#include <vector>

struct UCollator;

// Sort keys for texts of plain ASCII made from a table, one weight per character and level,
// instead of running the collator over every text: folios and most concept names are ASCII,
// and a million of them is most of an index build.
//
// The table is taken from the collator itself: each ASCII character's weights at every level,
// ranked among those of the other ASCII characters. A key is the ranks of the text's
// characters level by level, each level closed by a byte below every rank, so keys compare as
// bytes exactly as the collator orders the texts. That holds only while every ASCII character
// collates as one element and no run of them collates as a unit (no contraction, no expansion,
// no numeric ordering); the table checks this on every text of up to two ASCII characters and
// is not usable otherwise.
class AsciiCollationKeys {
public:
    explicit AsciiCollationKeys(const UCollator* collator);

    bool usable() const { return mUsable; }
    static bool isAscii(QStringView text);
    static bool isAscii(const char* text, std::size_t length);
    // Appends the key of an ASCII text (isAscii) to out.
    void appendKey(QStringView text, std::vector<unsigned char>& out) const;
    template <typename Char>
    void appendKey(const Char* text, std::size_t length, std::vector<unsigned char>& out) const;

private:
    // Rank of each character at each level; 0 where the character has no weight there.
    static constexpr int kMaxLevels = 5;
    std::array<std::array<unsigned char, 128>, kMaxLevels> mRank{};
    int mLevels = 0;
    // Levels whose weights follow from the primary one (the secondary of plain ASCII, all of
    // one weight): texts equal at the primary level are equal there, so keys leave them out.
    std::array<bool, kMaxLevels> mImplied{};
    // Levels where a character has a weight exactly when it has a primary one (the tertiary of
    // plain ASCII): texts equal at the primary level have as many weights there, so trailing
    // lowest weights decide nothing and are left out ("A00000001" keeps one tertiary byte).
    std::array<bool, kMaxLevels> mTrimmed{};
    bool mUsable = false;
};

template <typename Char>
void AsciiCollationKeys::appendKey(const Char* text, std::size_t length,
                                   std::vector<unsigned char>& out) const {
    // Room for the longest key first, written through a pointer, the rest given back after.
    const std::size_t at = out.size();
    out.resize(at + std::size_t(mLevels) * (length + 1));
    unsigned char* p = out.data() + at;
    bool first = true;
    for (int level = 0; level < mLevels; ++level) {
        if (mImplied[level])
            continue;
        if (!first)
            *p++ = 1;
        first = false;
        const std::array<unsigned char, 128>& rank = mRank[level];
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned char r = rank[static_cast<unsigned char>(text[i]) & 0x7F];
            *p = r;
            p += r != 0;
        }
        if (mTrimmed[level])
            while (p[-1] == 2)
                --p;
    }
    *p++ = 0;
    out.resize(std::size_t(p - out.data()));
}
