// SPDX-License-Identifier: Apache-2.0
#include "monitor/sender_totals.h"

namespace kestrine {
namespace {

// The growth of one running total: the new count itself when it went down.
uint64_t Growth(uint32_t last, uint32_t now) { return now >= last ? now - last : now; }

bool Forgotten(uint64_t lastCycle, uint64_t cycle) { return cycle >= lastCycle + kForgetAfterCycles; }

}  // namespace

SenderTotals::Sent SenderTotals::Take(bool sent, uint32_t ssrc, uint32_t packets, uint32_t octets, uint64_t cycle) {
    const uint64_t key = Key(sent, ssrc);
    auto it = m_last.find(key);
    const Sent whole{packets, octets};
    uint32_t srs = 1;
    if (it == m_last.end()) {
        bool seenTwice = false;
        const auto seenOnce = [this](uint64_t k) {
            const auto found = m_last.find(k);
            return found != m_last.end() && found->second.srs == 1;
        };
        const auto displace = [this](uint64_t victim) { m_last.erase(victim); };
        if (!m_admission.Admit(key, m_last.size(), seenTwice, seenOnce, displace)) return whole;
        it = m_last.emplace(key, Last{}).first;
        if (seenTwice) srs = 2;
        it->second = Last{packets, octets, cycle, srs};
        if (!seenTwice) m_admission.Added(key, seenOnce);
        return whole;
    }
    Last& last = it->second;
    const Sent growth =
        Forgotten(last.cycle, cycle) ? whole : Sent{Growth(last.packets, packets), Growth(last.octets, octets)};
    last = Last{packets, octets, cycle, 2};
    return growth;
}

void SenderTotals::Age(uint64_t cycle) {
    m_admission.Aged();
    if (cycle < m_nextSweep) return;
    boost::unordered::erase_if(m_last, [cycle](const auto& entry) { return Forgotten(entry.second.cycle, cycle); });
    m_nextSweep = cycle + kForgetAfterCycles / 8;
}

}  // namespace kestrine
