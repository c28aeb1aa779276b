/*
 * Ranks texts in a locale's order through ICU's collator. rank turns each text into a byte key,
 * packs the keys into one arena, sorts indexes by comparing bytes and then marks neighbours whose
 * keys are equal. compare puts two texts to the same collator directly, so both follow the same
 * rules.
 */
#include "recon/CollationKeys.h"

#include "platform/Error.h"

#include <algorithm>
#include <cstring>
#include <unicode/ucol.h>

struct CollationKeys::Collator {
    UCollator* handle = nullptr;
    ~Collator() {
        if (handle)
            ucol_close(handle);
    }
};

CollationKeys::CollationKeys(const QLocale& locale) : mCollator(std::make_unique<Collator>()) {
    UErrorCode status = U_ZERO_ERROR;
    mCollator->handle = ucol_open(locale.name().toLatin1().constData(), &status);
    // ICU's warnings, such as a fall back to the root collation, are not failures. On a throw
    // mCollator is already built, so its destructor closes any handle.
    if (U_FAILURE(status) || !mCollator->handle)
        throw ZelmaError(QStringLiteral("No collation for the locale %1").arg(locale.name()));
    // Tertiary strength: letter case and accents make different keys.
    ucol_setStrength(mCollator->handle, UCOL_TERTIARY);
}

// Defined here because the header only declares Collator, and unique_ptr needs the whole type to
// delete it.
CollationKeys::~CollationKeys() = default;

CollationKeys::Ranking CollationKeys::rank(std::size_t count, const TextAt& textAt) const {
    // Every key in one arena; the first eight bytes of each, big-endian, decide most
    // comparisons of the sort without touching the arena.
    std::vector<unsigned char> arena;
    arena.reserve(count * 16);
    // Offsets fit 32 bits: a key is a few bytes per character of a short text.
    std::vector<quint32> start(count + 1, 0);
    std::vector<quint64> prefix(count, 0);
    std::vector<unsigned char> buffer(256);
    QString scratch;
    for (std::size_t i = 0; i < count; ++i) {
        const QStringView t = textAt(i, scratch);
        const auto* chars = reinterpret_cast<const UChar*>(t.utf16());
        int length = ucol_getSortKey(mCollator->handle, chars, int(t.size()), buffer.data(),
                                     int(buffer.size()));
        // ICU returns the length the key needs even when it does not fit: a 300-byte key grows the
        // buffer from 256 to 300, and the second call writes it whole.
        if (length > int(buffer.size())) {
            buffer.resize(length);
            length = ucol_getSortKey(mCollator->handle, chars, int(t.size()), buffer.data(),
                                     int(buffer.size()));
        }
        start[i] = quint32(arena.size());
        arena.insert(arena.end(), buffer.begin(), buffer.begin() + length);
        quint64 p = 0;
        // Short keys are padded with zeros: the bytes 2A 05 00 give 0x2A05000000000000. A key
        // holds no zero before its closing one, so the padding cannot change the order.
        for (int b = 0; b < 8; ++b)
            p = (p << 8) | (b < length ? buffer[b] : 0);
        prefix[i] = p;
    }
    // The extra entry ends the last key, so that start[i + 1] - start[i] is the key's length for
    // the last text too.
    start[count] = quint32(arena.size());
    auto compare = [&](quint32 a, quint32 b) {
        if (prefix[a] != prefix[b])
            return prefix[a] < prefix[b] ? -1 : 1;
        const std::size_t la = start[a + 1] - start[a];
        const std::size_t lb = start[b + 1] - start[b];
        const int c =
            std::memcmp(arena.data() + start[a], arena.data() + start[b], std::min(la, lb));
        if (c != 0)
            return c;
        return la < lb ? -1 : (la > lb ? 1 : 0);
    };
    Ranking ranking;
    ranking.order.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        ranking.order[i] = quint32(i);
    std::sort(ranking.order.begin(), ranking.order.end(),
              [&](quint32 a, quint32 b) { return compare(a, b) < 0; });
    ranking.sameAsPrevious.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        ranking.sameAsPrevious[i] = i > 0 && compare(ranking.order[i - 1], ranking.order[i]) == 0;
    return ranking;
}

int CollationKeys::compare(QStringView a, QStringView b) const {
    return ucol_strcoll(mCollator->handle, reinterpret_cast<const UChar*>(a.utf16()), int(a.size()),
                        reinterpret_cast<const UChar*>(b.utf16()), int(b.size()));
}
