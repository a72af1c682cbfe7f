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

bool RecentKeys::Has(const std::vector<uint64_t>& bits, uint64_t hash) {
    if (bits.empty()) return false;
    for (int i = 0; i < kProbes; ++i) {
        const size_t bit = Bit(hash, i, kBits);
        if (!(bits[bit / 64] >> (bit % 64) & 1)) return false;
    }
    return true;
}

bool RecentKeys::Seen(uint64_t key) const {
    const uint64_t hash = Mix(key);
    return Has(m_current, hash) || Has(m_previous, hash);
}

void RecentKeys::Note(uint64_t key) {
    if (m_current.empty()) m_current.assign(kBits / 64, 0);
    if (m_notes >= kTurnNotes) Turn();
    const uint64_t hash = Mix(key);
    for (int i = 0; i < kProbes; ++i) {
        const size_t bit = Bit(hash, i, kBits);
        m_current[bit / 64] |= uint64_t(1) << (bit % 64);
    }
    ++m_notes;
}

void RecentKeys::Aged() {
    if (++m_cycles >= kTurnCycles) Turn();
}

void RecentKeys::Turn() {
    m_previous.swap(m_current);
    if (m_current.size() != m_previous.size()) m_current.assign(m_previous.size(), 0);
    else std::fill(m_current.begin(), m_current.end(), 0);
    m_notes = 0;
    m_cycles = 0;
}

}  // namespace kestrine
