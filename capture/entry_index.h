// SPDX-License-Identifier: Apache-2.0
#pragma once
// A hash index from 64-bit keys to the entries of an array of the caller's
// that holds each entry's key itself: a slot keeps only the entry's number
// and the low 32 bits of its key's hash, 8 bytes where a slot with the key
// in it takes 16. Hundreds of thousands of report rows are looked up this
// way, one lookup for every report block, and an index half the size keeps
// twice as much of itself in the caches.
//
// A slot whose hash bits match is checked against the entry's key, which the
// caller reads for the index (`keyOf`). The hash bits alone are what the
// lookahead takes before the entries are in the caches: a guess, which the
// caller checks before it relies on it.
//
// Open addressing with linear probing, at most half full; erasing moves the
// slots that follow back into the gap, so no tombstones pile up. A slot's
// home is its hash bits modulo the size, so the index never reads an entry to
// grow or erase.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/flat_index.h"
#include "capture/huge_page_allocator.h"
#include "capture/prefetch.h"

namespace kestrine {

class EntryIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Where a key's search starts; the same as FlatIndex's.
    static uint64_t Hash(uint64_t key) { return FlatIndex<uint32_t>::Hash(key); }

    // The entry that holds `key` (keyOf(entry) == key), or kNone. `hash` is
    // the key's Hash, or whatever hash the caller inserted it with.
    template <class KeyOf>
    uint32_t Find(uint64_t key, uint64_t hash, KeyOf keyOf) const {
        if (m_slots.empty()) return kNone;
        const uint32_t bits = uint32_t(hash);
        for (size_t i = HomeOf(bits);; i = Next(i)) {
            const Slot& s = m_slots[i];
            if (s.entry == kNone) return kNone;
            if (s.bits == bits && keyOf(s.entry) == key) return s.entry;
        }
    }
    // The first entry whose hash bits match, without reading any entry: the
    // key's entry if it has one, but perhaps another's, or kNone.
    uint32_t Guess(uint64_t hash) const {
        if (m_slots.empty()) return kNone;
        const uint32_t bits = uint32_t(hash);
        for (size_t i = HomeOf(bits);; i = Next(i)) {
            const Slot& s = m_slots[i];
            if (s.entry == kNone || s.bits == bits) return s.entry;
        }
    }
    // Asks for the cache line of the hash's home slot, without waiting for it.
    void PrefetchHash(uint64_t hash) const {
        if (!m_slots.empty()) PrefetchLine(&m_slots[HomeOf(uint32_t(hash))]);
    }

    // Adds `entry` under `hash`; the caller makes sure that no entry of the
    // same key is in already. `entry` is below kNone.
    void Insert(uint64_t hash, uint32_t entry) {
        if ((m_size + 1) * 2 > m_slots.size()) Grow();
        Place(Slot{uint32_t(hash), entry});
        ++m_size;
    }
    // Takes `entry`, inserted under `hash`, out; false when it is not in.
    bool Erase(uint64_t hash, uint32_t entry) {
        if (m_slots.empty()) return false;
        const uint32_t bits = uint32_t(hash);
        size_t hole = HomeOf(bits);
        for (;; hole = Next(hole)) {
            const Slot& s = m_slots[hole];
            if (s.entry == kNone) return false;
            if (s.entry == entry && s.bits == bits) break;
        }
        // Slots after the hole whose home lies at or before it move into it.
        for (size_t i = Next(hole); m_slots[i].entry != kNone; i = Next(i)) {
            if (FillsHole(HomeOf(m_slots[i].bits), hole, i)) {
                m_slots[hole] = m_slots[i];
                hole = i;
            }
        }
        m_slots[hole] = Slot{};
        --m_size;
        return true;
    }

    void Clear() {
        m_slots.clear();
        m_size = 0;
    }
    size_t size() const { return m_size; }

private:
    struct Slot {
        uint32_t bits = 0;  // the low 32 bits of the key's hash
        uint32_t entry = kNone;
    };
    using Slots = std::vector<Slot, HugePageAllocator<Slot>>;

    size_t HomeOf(uint32_t bits) const { return size_t(bits) & (m_slots.size() - 1); }
    size_t Next(size_t i) const { return (i + 1) & (m_slots.size() - 1); }
    void Place(const Slot& slot) {
        size_t i = HomeOf(slot.bits);
        while (m_slots[i].entry != kNone) i = Next(i);
        m_slots[i] = slot;
    }
    void Grow() {
        Slots old(m_slots.empty() ? 16 : m_slots.size() * 2);
        old.swap(m_slots);
        for (const Slot& s : old)
            if (s.entry != kNone) Place(s);
    }

    Slots m_slots;  // a power of two in size, or empty
    size_t m_size = 0;
};

}  // namespace kestrine
