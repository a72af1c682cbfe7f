// SPDX-License-Identifier: Apache-2.0
#include "quality/sent_sr_log.h"

namespace kestrine {
namespace {

bool InWindow(uint64_t srUs, uint64_t reportUs) { return srUs <= reportUs && reportUs - srUs <= kRttMatchWindowUs; }

}  // namespace

void SentSrLog::Add(uint32_t lsr, uint64_t capturedUs) {
    Prune(capturedUs);
    if (m_srs.size() == m_srs.bound()) m_srs.pop_front();
    m_srs.push_back(Sent{capturedUs, lsr});
}

// Newest first, past SRs out of the window: capture times need not rise
// from one record to the next.
std::optional<uint64_t> SentSrLog::Find(uint32_t lsr, uint64_t reportUs) const {
    for (size_t i = m_srs.size(); i > 0; --i) {
        const Sent& sr = m_srs[i - 1];
        if (sr.lsr == lsr && InWindow(sr.capturedUs, reportUs)) return sr.capturedUs;
    }
    return std::nullopt;
}

void SentSrLog::Prune(uint64_t nowUs) {
    while (!m_srs.empty() && m_srs.front().capturedUs + kRttMatchWindowUs < nowUs) m_srs.pop_front();
}

}  // namespace kestrine
