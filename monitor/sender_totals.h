// SPDX-License-Identifier: Apache-2.0
#pragma once
// What each media sender last said it had sent. An SR's packet and octet
// counts are running totals since the sender started, so the RTP figures add
// only what a sender sent since its previous SR: the difference from the
// remembered counts, or the whole count when there is none or the count went
// down (the sender restarted). Each count is taken on its own.
//
// Kept per direction and per SSRC exactly as sent (FFFFFFFF is a sender like
// any other here), and forgotten an hour of cycles after the sender's last SR.
// At most the limit of senders are kept (keyed/admission.h); one left out
// adds its whole counts, as a sender seen for the first time does.

#include <cstdint>

#include <boost/unordered/unordered_flat_map.hpp>

#include "keyed/admission.h"
#include "monitor/forget_after.h"

namespace kestrine {

class SenderTotals {
public:
    struct Sent {
        uint64_t packets = 0;
        uint64_t octets = 0;
    };

    // The growth that an SR with these counts shows, handled in `cycle`; the
    // counts are remembered for the sender's next SR.
    Sent Take(bool sent, uint32_t ssrc, uint32_t packets, uint32_t octets, uint64_t cycle);
    // The aging step of `cycle`: senders whose last SR came in cycle L are
    // gone from cycle L + kForgetAfterCycles on.
    void Age(uint64_t cycle);
    // Senders remembered, including any already forgotten but not yet swept.
    size_t size() const { return m_last.size(); }
    void SetLimit(size_t limit) { m_admission.SetLimit(limit); }
    uint64_t leftOut() const { return m_admission.leftOut(); }

private:
    struct Last {
        uint32_t packets = 0;
        uint32_t octets = 0;
        uint64_t cycle = 0;  // of the SR
        uint32_t srs = 0;    // up to 2: whether the sender came more than once
    };
    static uint64_t Key(bool sent, uint32_t ssrc) { return uint64_t(sent) << 32 | ssrc; }

    boost::unordered_flat_map<uint64_t, Last> m_last;
    // Forgotten entries are skipped at once and swept out now and then, so
    // the aging step stays O(1) but for the sweeps.
    uint64_t m_nextSweep = kForgetAfterCycles;
    Admission m_admission;
};

}  // namespace kestrine
