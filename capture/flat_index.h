// SPDX-License-Identifier: Apache-2.0
#pragma once
// A hash index from 64-bit keys to small values, in one flat array: a lookup
// costs one or two cache lines where a node-based map costs a division and a
// chain of pointers. Tens of thousands of rows are looked up this way for
// every report block and every SDES chunk.
//
// Open addressing with linear probing, at most half full. Erasing moves the
// entries that follow back into the gap, so no tombstones pile up. Values move
// when the table grows or an entry is erased: pointers to them hold only until
// the next Insert or Erase.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "capture/huge_page_allocator.h"
#include "capture/prefetch.h"

namespace kestrine {

// In a table probed linearly, whether the entry at slot `i`, whose search
// starts at `home`, may move back into the hole at `hole` that an erase left:
// the hole lies on its way from its home to it.
inline bool FillsHole(size_t home, size_t hole, size_t i) {
    const bool wraps = i < hole;
    return wraps ? (home <= hole && home > i) : (home <= hole || home > i);
}

template <class Value>
class FlatIndex {
public:
    // Where a key's search starts, whatever the table's size: a caller that
    // looks the same key up several times works it out once and hands it to
    // the Find and Prefetch that take it.
    static uint64_t Hash(uint64_t key) {
        // The finaliser of splitmix64: SSRCs and pairs of them spread over every bit.
        key ^= key >> 30;
        key *= 0xbf58476d1ce4e5b9ull;
        key ^= key >> 27;
        key *= 0x94d049bb133111ebull;
        key ^= key >> 31;
        return key;
    }

    Value* Find(uint64_t key) { return Find(key, Hash(key)); }
    const Value* Find(uint64_t key) const { return const_cast<FlatIndex*>(this)->Find(key); }
    // `hash` is Hash(key).
    Value* Find(uint64_t key, uint64_t hash) {
        if (m_slots.empty()) return nullptr;
        for (size_t i = HomeOf(hash);; i = Next(i)) {
            Slot& s = m_slots[i];
            if (!s.used) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    const Value* Find(uint64_t key, uint64_t hash) const { return const_cast<FlatIndex*>(this)->Find(key, hash); }
    // Asks for the cache lines of the key's home slot, without waiting for them:
    // a slot wider than 32 bytes may straddle two.
    void Prefetch(uint64_t key) const { PrefetchHash(Hash(key)); }
    void PrefetchHash(uint64_t hash) const {
        if (m_slots.empty()) return;
        const Slot* slot = &m_slots[HomeOf(hash)];
        PrefetchLine(slot);
        if constexpr (sizeof(Slot) > 32) PrefetchLine(reinterpret_cast<const char*>(slot + 1) - 1);
    }

    // Adds the key with `value`, or finds it; true in `inserted` when it was added.
    Value& Insert(uint64_t key, const Value& value, bool& inserted) {
        if ((m_size + 1) * 2 > m_slots.size()) Grow();
        size_t i = Home(key);
        for (; m_slots[i].used; i = Next(i)) {
            if (m_slots[i].key == key) {
                inserted = false;
                return m_slots[i].value;
            }
        }
        m_slots[i] = Slot{key, value, true};
        ++m_size;
        inserted = true;
        return m_slots[i].value;
    }

    bool Erase(uint64_t key) {
        if (m_slots.empty()) return false;
        size_t hole = Home(key);
        for (;; hole = Next(hole)) {
            if (!m_slots[hole].used) return false;
            if (m_slots[hole].key == key) break;
        }
        // Entries after the hole whose home lies at or before it move into it.
        for (size_t i = Next(hole); m_slots[i].used; i = Next(i)) {
            if (FillsHole(Home(m_slots[i].key), hole, i)) {
                m_slots[hole] = std::move(m_slots[i]);
                hole = i;
            }
        }
        m_slots[hole].used = false;
        --m_size;
        return true;
    }

    // Drops every entry whose value `pred` holds true of, in one pass that
    // builds the table anew.
    template <class Pred>
    void EraseIf(Pred pred) {
        Slots old;
        old.swap(m_slots);
        m_size = 0;
        size_t keep = 0;
        for (const Slot& s : old) keep += s.used && !pred(s.value);
        if (keep == 0) return;
        size_t capacity = 16;  // not "slots": Qt makes that word a macro
        while (keep * 2 > capacity) capacity *= 2;
        m_slots.resize(capacity);
        bool inserted = false;
        for (Slot& s : old)
            if (s.used && !pred(s.value)) Insert(s.key, s.value, inserted);
    }

    void Clear() {
        m_slots.clear();
        m_size = 0;
    }
    size_t size() const { return m_size; }

private:
    struct Slot {
        uint64_t key = 0;
        Value value{};
        bool used = false;
    };
    using Slots = std::vector<Slot, HugePageAllocator<Slot>>;

    size_t Home(uint64_t key) const { return HomeOf(Hash(key)); }
    size_t HomeOf(uint64_t hash) const { return size_t(hash) & (m_slots.size() - 1); }
    size_t Next(size_t i) const { return (i + 1) & (m_slots.size() - 1); }

    void Grow() {
        Slots old(m_slots.empty() ? 16 : m_slots.size() * 2);
        old.swap(m_slots);
        m_size = 0;
        bool inserted = false;
        for (Slot& s : old)
            if (s.used) Insert(s.key, s.value, inserted);
    }

    Slots m_slots;  // a power of two in size, or empty
    size_t m_size = 0;
};

}  // namespace kestrine
