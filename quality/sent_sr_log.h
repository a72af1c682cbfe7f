// SPDX-License-Identifier: Apache-2.0
#pragma once
// The SRs one source sent from this host, for the round trip: a report that
// comes back names an SR by its LSR (the middle 32 bits of the SR's NTP
// timestamp), and the time between capturing the SR and capturing the report,
// less the receiver's DLSR, is the round trip.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "capture/flat_index.h"
#include "quality/ring.h"

namespace kestrine {

// Only SRs captured this long before a report are matched.
constexpr uint64_t kRttMatchWindowUs = 300'000'000;

class SentSrLog {
public:
    // Enough for 13 SRs a second over the whole window; a source sending more
    // loses its oldest SRs first.
    static constexpr size_t kBound = 4096;

    void Add(uint32_t lsr, uint64_t capturedUs);
    // The capture time of the latest SR with these middle bits captured at
    // most kRttMatchWindowUs before `reportUs` (and not after it).
    std::optional<uint64_t> Find(uint32_t lsr, uint64_t reportUs) const;
    // Drops the SRs that no report captured at `nowUs` or later can match.
    void Prune(uint64_t nowUs);
    bool empty() const { return m_srs.empty(); }
    // Fetches the SRs the next Add prunes and appends to into the caches.
    void Prefetch() const { m_srs.PrefetchEnds(); }
    // The capture time of the SR the next Prune would look at first; only
    // while not empty.
    uint64_t oldestUs() const { return m_srs.front().capturedUs; }

private:
    // SRs are numbered in the order captured; SR n stands at m_srs[n - m_firstSerial].
    static constexpr uint64_t kNone = UINT64_MAX;
    struct Sent {
        uint64_t capturedUs = 0;
        uint64_t earlierSameLsr = kNone;  // while indexed: the serial of the SR before it with the same LSR
        uint32_t lsr = 0;
    };
    void DropOldest();
    // Whether the LSRs of the SRs in the log never fall from one SR to the
    // next, as the middle bits of a sender's clock do between its wraps.
    bool Ascending() const { return m_lastFall <= m_firstSerial; }
    // Adds SR `serial` to the index, whose latest SR of its LSR it becomes.
    void Index(uint64_t serial);
    std::optional<uint64_t> FindIndexed(uint32_t lsr, uint64_t reportUs) const;
    std::optional<uint64_t> FindAscending(uint32_t lsr, uint64_t reportUs) const;

    Ring<Sent> m_srs{kBound, 8};  // in the order captured
    uint64_t m_firstSerial = 0;
    // What a report is most often answered from, kept beside the log's head
    // rather than in the SRs (while the log is not empty): a report that comes
    // back names the newest SR, or one that is no longer, or never was, in
    // the log at all.
    uint32_t m_oldestLsr = 0;
    uint32_t m_newestLsr = 0;
    uint64_t m_newestUs = 0;
    // The serial of the latest SR whose LSR is below the one of the SR before it; 0 for none.
    uint64_t m_lastFall = 0;
    // While the LSRs ascend, a report's SR is found by halving the log, and
    // nothing else is kept. Once they fall, each LSR maps to the serial of the
    // latest SR with it, and the SRs of one LSR are chained, until the SR
    // that fell is the oldest left: most reports name an SR this host did not
    // send, and a lookup answers them without a walk over thousands of SRs.
    bool m_indexed = false;
    FlatIndex<uint64_t> m_latestByLsr;
};

// The middle 32 bits of an NTP timestamp, as LSR carries them.
inline uint32_t NtpMiddle(uint64_t ntp) { return uint32_t(ntp >> 16); }

}  // namespace kestrine
