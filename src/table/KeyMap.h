#pragma once

#include "platform/Memory.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

// A short text as a record holds it, used as a key: its length byte and up to fifteen
// code-page bytes, the rest zero. Other first bytes mark key parts that are not inline texts.
struct InlineKey {
    std::array<char, 16> bytes{};
    friend bool operator==(const InlineKey& a, const InlineKey& b) {
        // Two words, not a call: keys are compared by the million.
        quint64 a0, a1, b0, b1;
        std::memcpy(&a0, a.bytes.data(), 8);
        std::memcpy(&a1, a.bytes.data() + 8, 8);
        std::memcpy(&b0, b.bytes.data(), 8);
        std::memcpy(&b1, b.bytes.data() + 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
};

inline quint64 HashInlineKey(const InlineKey& k) {
    quint64 a;
    quint64 b;
    std::memcpy(&a, k.bytes.data(), 8);
    std::memcpy(&b, k.bytes.data() + 8, 8);
    quint64 h = a * 0x9E3779B97F4A7C15ULL ^ (b + 0x632BE59BD9B4E019ULL + (a << 6) + (a >> 2));
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    return h ^ (h >> 32);
}

// Open addressing from an inline text to a number; a fraction of the memory of a QHash. Made
// five eighths full by the count reserved and grown past three quarters: the size follows the
// count, not the next power of two, so a million folios and the tenth more a comparison adds
// take 1.6 slots each, not 2.
class KeyMap {
public:
    // Empties the map and makes room for count keys without growing.
    void reserve(std::size_t count) {
        const std::size_t capacity = std::max<std::size_t>(16, (count * 8 + 4) / 5);
        mSlots.assign(capacity, Slot{});
        mSize = 0;
    }
    // The value stored for the key, or the one given when it is new.
    quint32 insert(const InlineKey& key, quint32 value) {
        if ((mSize + 1) * 4 > mSlots.size() * 3)
            grow();
        std::size_t i = home(key);
        while (mSlots[i].value != kEmpty) {
            if (mSlots[i].key == key)
                return mSlots[i].value;
            i = next(i);
        }
        mSlots[i] = {key, value};
        ++mSize;
        return value;
    }
    // Asks the memory for the key's first slot ahead of a find.
    void prefetch(const InlineKey& key) const {
        if (mSlots.empty())
            return;
        const Slot* slot = &mSlots[home(key)];
        PrefetchRead(slot);
        PrefetchRead(reinterpret_cast<const char*>(slot + 1) - 1);
    }
    std::optional<quint32> find(const InlineKey& key) const {
        if (mSlots.empty())
            return std::nullopt;
        std::size_t i = home(key);
        while (mSlots[i].value != kEmpty) {
            if (mSlots[i].key == key)
                return mSlots[i].value;
            i = next(i);
        }
        return std::nullopt;
    }
    template <typename F> void forEach(F f) const {
        for (const Slot& slot : mSlots)
            if (slot.value != kEmpty)
                f(slot.key, slot.value);
    }
    std::size_t size() const { return mSize; }
    std::size_t capacity() const { return mSlots.size(); }
    // Every stored value v becomes to[v].
    void remap(const std::vector<quint32>& to) {
        for (Slot& slot : mSlots)
            if (slot.value != kEmpty)
                slot.value = to[slot.value];
    }

private:
    static constexpr quint32 kEmpty = 0xFFFFFFFF;
    // Key and value side by side: a find reads one place, not two.
    struct Slot {
        InlineKey key;
        quint32 value = kEmpty;
    };
    // The hash's high half scaled to the capacity: no power of two needed, no division.
    std::size_t home(const InlineKey& key) const {
        return std::size_t((quint64(quint32(HashInlineKey(key) >> 32)) * mSlots.size()) >> 32);
    }
    std::size_t next(std::size_t i) const { return i + 1 == mSlots.size() ? 0 : i + 1; }
    void grow() {
        std::vector<Slot> old = std::move(mSlots);
        reserve(std::max<std::size_t>(16, old.size()));
        for (const Slot& slot : old)
            if (slot.value != kEmpty)
                insert(slot.key, slot.value);
    }
    std::vector<Slot> mSlots;
    std::size_t mSize = 0;
};
