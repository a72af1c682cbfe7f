// SPDX-License-Identifier: Apache-2.0
#include "quality/sent_sr_log.h"

namespace kestrine {

void SentSrLog::Add(uint32_t lsr, uint64_t capturedUs) {
    Prune(capturedUs);
    m_srs.push_back(Sent{capturedUs, lsr});
}

std::optional<uint64_t> SentSrLog::Find(uint32_t lsr, uint64_t reportUs) const {
    // Newest first; the whole log is looked at, since capture times need not
    // rise from one record to the next.
    for (size_t i = m_srs.size(); i-- > 0;) {
        const Sent& s = m_srs[i];
        if (s.lsr == lsr && s.capturedUs <= reportUs && reportUs - s.capturedUs <= kRttMatchWindowUs)
            return s.capturedUs;
    }
    return std::nullopt;
}

void SentSrLog::Prune(uint64_t nowUs) {
    while (!m_srs.empty() && m_srs.front().capturedUs + kRttMatchWindowUs < nowUs) m_srs.pop_front();
}

}  // namespace kestrine
