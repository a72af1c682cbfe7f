// SPDX-License-Identifier: Apache-2.0
#include "monitor/sender_totals.h"

namespace kestrine {
namespace {

// The growth of one running total: the new count itself when it went down.
uint64_t Growth(uint32_t last, uint32_t now) { return now >= last ? now - last : now; }

bool Forgotten(uint64_t lastCycle, uint64_t cycle) { return cycle >= lastCycle + kForgetAfterCycles; }

}  // namespace

SenderTotals::Sent SenderTotals::Take(bool sent, uint32_t ssrc, uint32_t packets, uint32_t octets, uint64_t cycle) {
    const auto [it, inserted] = m_last.try_emplace(Key(sent, ssrc));
    Last& last = it->second;
    Sent growth{packets, octets};
    if (!inserted && !Forgotten(last.cycle, cycle))
        growth = {Growth(last.packets, packets), Growth(last.octets, octets)};
    last = Last{packets, octets, cycle};
    return growth;
}

void SenderTotals::Age(uint64_t cycle) {
    if (cycle < m_nextSweep) return;
    boost::unordered::erase_if(m_last, [cycle](const auto& entry) { return Forgotten(entry.second.cycle, cycle); });
    m_nextSweep = cycle + kForgetAfterCycles / 8;
}

}  // namespace kestrine
