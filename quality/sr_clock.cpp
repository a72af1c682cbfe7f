// SPDX-License-Identifier: Apache-2.0
#include "quality/sr_clock.h"

#include "quality/quality_formulas.h"

namespace kestrine {
namespace {

constexpr uint64_t kNtpSecond = uint64_t(1) << 32;

}  // namespace

bool SrClock::Add(uint64_t ntp, uint32_t rtpTimestamp) {
    // The latest SR at least a second older: the kept NTP times rise, so it
    // is the last one that is old enough.
    std::optional<Sr> partner;
    for (size_t i = m_srs.size(); i-- > 0;) {
        if (ntp >= kNtpSecond && m_srs[i].ntp <= ntp - kNtpSecond) {
            partner = m_srs[i];
            break;
        }
    }
    while (!m_srs.empty() && m_srs.back().ntp >= ntp) m_srs.pop_back();
    m_srs.push_back(Sr{ntp, rtpTimestamp});
    if (!partner) return false;
    const double seconds = double(ntp - partner->ntp) / double(kNtpSecond);
    const uint32_t ticks = rtpTimestamp - partner->rtp;  // modulo 2^32: the RTP clock wraps
    const uint32_t rate = SnapClockRate(ticks / seconds).value_or(0);
    if (rate == m_rate) return false;
    m_rate = rate;
    return true;
}

}  // namespace kestrine
