// SPDX-License-Identifier: Apache-2.0
#include "keyed/admission.h"

#include <algorithm>

namespace kestrine {
namespace {

// The finaliser of splitmix64: keys made of SSRCs spread over every bit.
uint64_t Mix(uint64_t key) {
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ull;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebull;
    return key ^ (key >> 31);
}

// The bit of probe i, by double hashing.
size_t Bit(uint64_t hash, int i, size_t bits) {
    const uint64_t h = uint32_t(hash) + uint64_t(i) * ((hash >> 32) | 1);
    return size_t(h & (bits - 1));
}

}  // namespace

bool RecentKeys::Filter::Has(uint64_t hash) const {
    if (words.empty()) return false;
    for (int i = 0; i < kProbes; ++i) {
        const size_t bit = Bit(hash, i, bits());
        if (!(words[bit / 64] >> (bit % 64) & 1)) return false;
    }
    return true;
}

void RecentKeys::Filter::Set(uint64_t hash) {
    for (int i = 0; i < kProbes; ++i) {
        const size_t bit = Bit(hash, i, bits());
        words[bit / 64] |= uint64_t(1) << (bit % 64);
    }
    if (bits() <= kRegrowableBits) hashes.push_back(hash);
    ++notes;
}

void RecentKeys::Filter::Make(size_t bitCount) {
    words.assign(bitCount / 64, 0);
    hashes.clear();
    notes = 0;
}

// The notes so far go into a filter four times the size, or the largest.
void RecentKeys::Filter::Grow() {
    std::vector<uint64_t> kept;
    kept.swap(hashes);
    Make(Grown(bits()));
    for (const uint64_t hash : kept) Set(hash);
    if (bits() > kRegrowableBits) hashes = std::vector<uint64_t>();
}

bool RecentKeys::Seen(uint64_t key) const {
    const uint64_t hash = Mix(key);
    return m_current.Has(hash) || m_previous.Has(hash);
}

void RecentKeys::Note(uint64_t key) {
    if (m_current.words.empty()) m_current.Make(kSmallestBits);
    if (m_current.full()) {
        if (m_current.bits() < kLargestBits)
            m_current.Grow();
        else
            Turn();
    }
    m_current.Set(Mix(key));
}

void RecentKeys::Aged() {
    if (++m_cycles >= kTurnCycles) Turn();
}

// The next filter has room for twice the notes of the turn that ended.
void RecentKeys::Turn() {
    const uint64_t notes = m_current.notes;
    m_previous = std::move(m_current);
    size_t bits = kSmallestBits;
    while (bits < kLargestBits && bits / kBitsPerNote < 2 * notes) bits = Grown(bits);
    m_current = Filter{};
    m_current.Make(bits);
    m_cycles = 0;
}

}  // namespace kestrine
