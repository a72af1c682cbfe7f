// SPDX-License-Identifier: Apache-2.0
#pragma once
// The media clock rate of one sender, from the NTP and RTP timestamps of its
// SRs (in either direction). Each SR is paired with the latest earlier SR of
// the sender that is at least 1 s older by NTP time; the RTP ticks between
// them over the seconds between them give that pair's rate. The rate is the
// median of the last pairs' rates, snapped to a media rate (SnapClockRate),
// so one odd pair (an SR lost or held back, a timestamp jump) does not move
// it: a known rate changes only when the median snaps to the same other
// rate for two SRs in a row, and a median that snaps to nothing leaves it
// as it was.

#include <cstddef>
#include <cstdint>

#include "quality/ring.h"

namespace kestrine {

class SrClock {
public:
    // SRs kept for pairing. Only SRs whose NTP time rises with each later SR
    // can ever be a partner (an SR with an earlier or equal NTP time that
    // came later would be chosen first), so only those are kept; 32 of them
    // cover at least a second while a sender sends fewer than 31 SRs a second.
    static constexpr size_t kHistory = 32;
    // Pair rates the median is taken over.
    static constexpr size_t kPairs = 9;

    // Takes one SR; true when the rate changed.
    bool Add(uint64_t ntp, uint32_t rtpTimestamp);
    // 0 while unknown.
    uint32_t rate() const { return m_rate; }

private:
    struct Sr {
        uint64_t ntp = 0;
        uint32_t rtp = 0;
    };
    double MedianPairRate() const;

    Ring<Sr> m_srs{kHistory, 4};  // NTP times rising, oldest first
    Ring<double> m_pairRates{kPairs, 4};
    uint32_t m_rate = 0;
    uint32_t m_candidate = 0;  // another rate the median snapped to at the last SR
};

}  // namespace kestrine
