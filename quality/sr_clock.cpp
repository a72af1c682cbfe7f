// SPDX-License-Identifier: Apache-2.0
#include "quality/sr_clock.h"

#include <algorithm>
#include <array>
#include <optional>

#include "quality/quality_formulas.h"

namespace kestrine {
namespace {

constexpr uint64_t kNtpSecond = uint64_t(1) << 32;

}  // namespace

double SrClock::MedianPairRate() const {
    std::array<double, kPairs> rates{};
    const size_t n = m_pairRates.size();
    for (size_t i = 0; i < n; ++i) rates[i] = m_pairRates[i];
    // The lower middle of an even count: of two pairs, the slower, which
    // loss (the usual cause of an odd pair) makes faster, never slower.
    const size_t middle = (n - 1) / 2;
    std::nth_element(rates.begin(), rates.begin() + middle, rates.begin() + n);
    return rates[middle];
}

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
    m_pairRates.push_back(ticks / seconds);
    const uint32_t snapped = SnapClockRate(MedianPairRate()).value_or(0);
    if (snapped == 0 || snapped == m_rate) {
        m_candidate = 0;
        return false;
    }
    if (m_rate != 0 && snapped != m_candidate) {
        m_candidate = snapped;
        return false;
    }
    m_rate = snapped;
    m_candidate = 0;
    return true;
}

}  // namespace kestrine
