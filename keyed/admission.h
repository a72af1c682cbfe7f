// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bound of a keyed table that packets from the network grow: a spray
// of forged SSRCs must neither take the host's memory nor push out the
// entries that really report.
//
// Below its limit a table takes every new key. At its limit, a new key may
// take the place only of an entry seen once, the oldest such first; with
// none, the key is left out and counted. A key seen recently, even one whose
// entry was pushed out (the spray fills a table in seconds, faster than a
// stream's second report), counts as seen twice at once, so that its entry
// is not pushed out in turn. Recently seen keys are kept in two Bloom
// filters that take turns (what TinyLFU caches call a doorkeeper); they are
// made only when the table first reaches its limit, so a table that never
// does costs nothing.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kestrine {

// Above what the benchmarks' mixes reach, so that their outputs do not change.
constexpr size_t kDefaultTableLimit = 250'000;

class RecentKeys {
public:
    // Whether the key was noted in this turn or the one before.
    bool Seen(uint64_t key) const;
    void Note(uint64_t key);
    // A poll cycle passed.
    void Aged();
    bool made() const { return !m_current.words.empty(); }
    // The bits of the filter being noted into, for tests.
    size_t currentBits() const { return m_current.bits(); }

private:
    // A turn lasts this many cycles (6 s) or, at the largest size, as many
    // notes as it holds, whichever comes first, so a key is remembered for
    // 6 to 12 s unless the spray passes about 8,400,000 notes in 6 s.
    static constexpr uint32_t kTurnCycles = 12;
    static constexpr int kProbes = 4;
    // A filter holds one note for every 16 bits, where false positives
    // stay near 1 in 400. It is as small as the last turn's notes allow
    // and grows, four times at a step, as notes come, so that the filters
    // a few left-out reports a second touch stay in the caches. The
    // rr-random replay took 2.35-2.94 s so, 3.46-4.05 s with filters always
    // of the 16 MiB that a spray of 1,000,000 blocks a second needs, and
    // its peak fell from 149 to 88 MiB (docs/performance.md).
    static constexpr size_t kBitsPerNote = 16;
    static constexpr size_t kSmallestBits = size_t(1) << 20;  // 128 KiB
    static constexpr size_t kLargestBits = size_t(1) << 27;   // 16 MiB
    // Up to this size a filter keeps its notes' hashes (8 MiB at most), so
    // that growing forgets nothing; a full one grows to the largest size.
    static constexpr size_t kRegrowableBits = size_t(1) << 24;

    struct Filter {
        std::vector<uint64_t> words;
        std::vector<uint64_t> hashes;  // while the filter can grow
        uint64_t notes = 0;
        size_t bits() const { return words.size() * 64; }
        bool full() const { return notes >= bits() / kBitsPerNote; }
        bool Has(uint64_t hash) const;
        void Set(uint64_t hash);
        void Make(size_t bits);
        void Grow();
    };
    // The size after `bits` as a filter grows.
    static size_t Grown(size_t bits) { return bits * 4 > kRegrowableBits ? kLargestBits : bits * 4; }
    void Turn();

    Filter m_current, m_previous;
    uint32_t m_cycles = 0;
};

class Admission {
public:
    explicit Admission(size_t limit = kDefaultTableLimit) : m_limit(limit) {}
    void SetLimit(size_t limit) { m_limit = limit; }
    size_t limit() const { return m_limit; }
    // Keys left out or pushed out since the last Clear, each counted once
    // while it is remembered (a stream that keeps reporting counts once, not
    // once a report).
    uint64_t leftOut() const { return m_leftOut; }

    // A key that the table, holding `size` entries, does not hold comes.
    // Returns whether it may be added, after `displace(victim)` has taken the
    // entry of the key `victim` out to make room; `seenTwice` tells whether
    // the new entry counts as seen twice already. `seenOnce(key)` tells
    // whether the table holds an entry for the key seen only once.
    template <class SeenOnce, class Displace>
    bool Admit(uint64_t key, size_t size, bool& seenTwice, SeenOnce seenOnce, Displace displace) {
        seenTwice = false;
        if (size < m_limit) return true;
        seenTwice = m_recent.Seen(key);
        m_recent.Note(key);
        while (!m_candidates.empty() && !seenOnce(m_candidates.front())) m_candidates.pop_front();
        if (m_candidates.empty()) {
            if (!seenTwice) ++m_leftOut;
            return false;
        }
        const uint64_t victim = m_candidates.front();
        m_candidates.pop_front();
        displace(victim);
        m_recent.Note(victim);
        ++m_leftOut;
        return true;
    }
    // An entry was added seen once (not seen twice by Admit). Every such
    // entry is a candidate until it is seen again or goes; those that did
    // are dropped as they reach the front, or all at once when they would
    // fill more than twice the table.
    template <class SeenOnce>
    void Added(uint64_t key, SeenOnce seenOnce) {
        if (m_candidates.size() >= 2 * m_limit + 16)
            std::erase_if(m_candidates, [&](uint64_t k) { return !seenOnce(k); });
        m_candidates.push_back(key);
    }
    // A poll cycle passed.
    void Aged() {
        if (m_recent.made()) m_recent.Aged();
    }
    void Clear() {
        m_candidates.clear();
        m_leftOut = 0;
    }

private:
    size_t m_limit;
    uint64_t m_leftOut = 0;
    std::deque<uint64_t> m_candidates;  // the keys added seen once, oldest first, some no longer so
    RecentKeys m_recent;
};

}  // namespace kestrine
