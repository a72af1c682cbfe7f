// SPDX-License-Identifier: Apache-2.0
#include "quality/sent_sr_log.h"

namespace kestrine {

void SentSrLog::Add(uint32_t lsr, uint64_t capturedUs) {
    Prune(capturedUs);
    if (m_srs.size() == m_srs.bound()) DropOldest();
    const uint64_t serial = m_firstSerial + m_srs.size();
    bool inserted = false;
    uint64_t& latest = m_latestByLsr.Insert(lsr, serial, inserted);
    m_srs.push_back(Sent{capturedUs, inserted ? kNone : latest, lsr});
    latest = serial;
}

std::optional<uint64_t> SentSrLog::Find(uint32_t lsr, uint64_t reportUs) const {
    // Newest first through the SRs with this LSR; all of them are looked at,
    // since capture times need not rise from one record to the next.
    const uint64_t* latest = m_latestByLsr.Find(lsr);
    for (uint64_t serial = latest ? *latest : kNone; serial != kNone && serial >= m_firstSerial;) {
        const Sent& s = m_srs[size_t(serial - m_firstSerial)];
        if (s.capturedUs <= reportUs && reportUs - s.capturedUs <= kRttMatchWindowUs) return s.capturedUs;
        serial = s.earlierSameLsr;
    }
    return std::nullopt;
}

void SentSrLog::Prune(uint64_t nowUs) {
    while (!m_srs.empty() && m_srs.front().capturedUs + kRttMatchWindowUs < nowUs) DropOldest();
}

void SentSrLog::DropOldest() {
    // The index forgets an LSR whose latest SR goes: no SR with it is left.
    const uint64_t* latest = m_latestByLsr.Find(m_srs.front().lsr);
    if (latest && *latest == m_firstSerial) m_latestByLsr.Erase(m_srs.front().lsr);
    m_srs.pop_front();
    ++m_firstSerial;
}

}  // namespace kestrine
