// SPDX-License-Identifier: Apache-2.0
#pragma once
// The SRs one source sent from this host, for the round trip: a report that
// comes back names an SR by its LSR (the middle 32 bits of the SR's NTP
// timestamp), and the time between capturing the SR and capturing the report,
// less the receiver's DLSR, is the round trip.

#include <cstddef>
#include <cstdint>
#include <optional>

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
    // The capture time of the SR the next Prune would look at first; only
    // while not empty.
    uint64_t oldestUs() const { return m_srs.front().capturedUs; }

private:
    struct Sent {
        uint64_t capturedUs = 0;
        uint32_t lsr = 0;
    };

    // In the order captured. A source sending an SR every few seconds keeps
    // a few dozen in the window, which a report's search reads newest first.
    Ring<Sent> m_srs{kBound, 8};
};

// The middle 32 bits of an NTP timestamp, as LSR carries them.
inline uint32_t NtpMiddle(uint64_t ntp) { return uint32_t(ntp >> 16); }

}  // namespace kestrine
