// SPDX-License-Identifier: Apache-2.0
#pragma once
// The media clock rate of one sender, from the NTP and RTP timestamps of its
// SRs (in either direction): each SR is paired with the latest earlier SR of
// the sender that is at least 1 s older by NTP time, and the RTP ticks
// between them over the seconds between them give the rate. The latest pair
// decides: one that does not snap to a usual rate makes the rate unknown; an
// SR without a partner leaves it as it was.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "quality/ring.h"

namespace kestrine {

class SrClock {
public:
    // SRs kept for pairing. Only SRs whose NTP time rises with each later SR
    // can ever be a partner (an SR with an earlier or equal NTP time that
    // came later would be chosen first), so only those are kept; 32 of them
    // cover at least a second while a sender sends fewer than 31 SRs a second.
    static constexpr size_t kHistory = 32;

    // Takes one SR; true when the rate changed (known or not).
    bool Add(uint64_t ntp, uint32_t rtpTimestamp);
    // 0 while unknown.
    uint32_t rate() const { return m_rate; }

private:
    struct Sr {
        uint64_t ntp = 0;
        uint32_t rtp = 0;
    };
    Ring<Sr> m_srs{kHistory, 4};  // NTP times rising, oldest first
    uint32_t m_rate = 0;
};

}  // namespace kestrine
