#include "table/CollationKeys.h"

#include "platform/AnsiCodePage.h"
#include "seams/Error.h"
#include "table/AsciiCollationKeys.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unicode/ucol.h>

namespace {
// The ASCII table of a locale, taken once per process: checking it asks the collator for
// some sixteen thousand keys.
std::shared_ptr<const AsciiCollationKeys> asciiTableFor(const QString& locale,
                                                        const UCollator* collator) {
    static std::mutex guard;
    static std::map<QString, std::shared_ptr<const AsciiCollationKeys>> tables;
    const std::lock_guard<std::mutex> lock(guard);
    std::shared_ptr<const AsciiCollationKeys>& table = tables[locale];
    if (!table)
        table = std::make_shared<const AsciiCollationKeys>(collator);
    return table;
}
} // namespace

struct CollationKeys::Collator {
    UCollator* handle = nullptr;
    std::shared_ptr<const AsciiCollationKeys> ascii; // null: every key from the collator
    ~Collator() {
        if (handle)
            ucol_close(handle);
    }
};

CollationKeys::CollationKeys(const QLocale& locale, bool asciiTable)
    : mCollator(std::make_unique<Collator>()) {
    UErrorCode status = U_ZERO_ERROR;
    mCollator->handle = ucol_open(locale.name().toLatin1().constData(), &status);
    if (U_FAILURE(status) || !mCollator->handle)
        throw ZelmaError(
            QStringLiteral("No hay orden alfabético para el idioma %1").arg(locale.name()));
    // Tertiary strength: letter case and accents make different keys.
    ucol_setStrength(mCollator->handle, UCOL_TERTIARY);
    if (asciiTable) {
        auto table = asciiTableFor(locale.name(), mCollator->handle);
        if (table->usable())
            mCollator->ascii = std::move(table);
    }
}

bool CollationKeys::usesAsciiTable() const {
    return mCollator->ascii != nullptr;
}

CollationKeys::~CollationKeys() = default;

QStringView CollationKeys::Text::view(QString& scratch) const {
    if (!ansi)
        return utf16;
    FromAnsiInto(ansi, qsizetype(ansiLength), scratch);
    return scratch;
}

CollationKeys::Keys CollationKeys::makeKeys(std::size_t count, const TextAt& textAt) const {
    Keys keys;
    std::vector<unsigned char>& arena = keys.arena;
    arena.reserve(count * 16);
    // Offsets fit 32 bits: a key is a few bytes per character of a short text.
    keys.start.assign(count + 1, 0);
    std::vector<unsigned char> buffer(256);
    QString scratch;
    // The table's keys while every text is ASCII; at the first that is not, the keys made so
    // far are made again by the collator, since the two kinds do not compare.
    const AsciiCollationKeys* ascii = mCollator->ascii.get();
    for (std::size_t i = 0; i < count; ++i) {
        const Text text = textAt(i, scratch);
        keys.start[i] = quint32(arena.size());
        const bool isAscii = text.ansi ? AsciiCollationKeys::isAscii(text.ansi, text.ansiLength)
                                       : AsciiCollationKeys::isAscii(text.utf16);
        if (ascii && !isAscii) {
            ascii = nullptr;
            arena.clear();
            i = std::size_t(-1);
            continue;
        }
        if (ascii && text.ansi) {
            ascii->appendKey(text.ansi, text.ansiLength, arena);
            continue;
        }
        if (ascii) {
            ascii->appendKey(text.utf16, arena);
            continue;
        }
        const QStringView t = text.view(scratch);
        const auto* chars = reinterpret_cast<const UChar*>(t.utf16());
        int length = ucol_getSortKey(mCollator->handle, chars, int(t.size()), buffer.data(),
                                     int(buffer.size()));
        if (length > int(buffer.size())) {
            buffer.resize(length);
            length = ucol_getSortKey(mCollator->handle, chars, int(t.size()), buffer.data(),
                                     int(buffer.size()));
        }
        arena.insert(arena.end(), buffer.begin(), buffer.begin() + length);
    }
    keys.start[count] = quint32(arena.size());
    return keys;
}

CollationKeys::Ranking CollationKeys::rank(std::size_t count, const TextAt& textAt) const {
    const Keys keys = makeKeys(count, textAt);
    const std::vector<unsigned char>& arena = keys.arena;
    const std::vector<quint32>& start = keys.start;
    // The first twelve bytes of each key, big-endian, beside its number: they decide nearly
    // every comparison of the sort (a folio's whole key from the table), which then reads the
    // entries in a row, not the arena.
    struct Entry {
        quint64 head;
        quint32 next;
        quint32 index;
    };
    std::vector<Entry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = start[i + 1] - start[i];
        const unsigned char* key = arena.data() + start[i];
        quint64 head = 0;
        quint32 next = 0;
        for (std::size_t b = 0; b < 8; ++b)
            head = (head << 8) | (b < length ? key[b] : 0);
        for (std::size_t b = 8; b < 12; ++b)
            next = (next << 8) | (b < length ? key[b] : 0);
        entries[i] = {head, next, quint32(i)};
    }
    auto compare = [&](const Entry& a, const Entry& b) {
        if (a.head != b.head)
            return a.head < b.head ? -1 : 1;
        if (a.next != b.next)
            return a.next < b.next ? -1 : 1;
        const std::size_t la = start[a.index + 1] - start[a.index];
        const std::size_t lb = start[b.index + 1] - start[b.index];
        const int c = std::memcmp(arena.data() + start[a.index], arena.data() + start[b.index],
                                  std::min(la, lb));
        if (c != 0)
            return c;
        return la < lb ? -1 : (la > lb ? 1 : 0);
    };
    std::sort(entries.begin(), entries.end(),
              [&](const Entry& a, const Entry& b) { return compare(a, b) < 0; });
    Ranking ranking;
    ranking.order.resize(count);
    ranking.sameAsPrevious.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        ranking.order[i] = entries[i].index;
        ranking.sameAsPrevious[i] = i > 0 && compare(entries[i - 1], entries[i]) == 0;
    }
    return ranking;
}

int CollationKeys::compare(QStringView a, QStringView b) const {
    return ucol_strcoll(mCollator->handle, reinterpret_cast<const UChar*>(a.utf16()), int(a.size()),
                        reinterpret_cast<const UChar*>(b.utf16()), int(b.size()));
}
