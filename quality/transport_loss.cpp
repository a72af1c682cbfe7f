// SPDX-License-Identifier: Apache-2.0
#include "quality/transport_loss.h"

#include <algorithm>

namespace kestrine {
namespace {

// A jump of a quarter of the sequence space or more, either way, is a new
// sequence (a restart), not a gap nor feedback repeated: RFC 8888 lets one
// packet cover no more than that.
constexpr uint16_t kRestart = 0x4000;

std::optional<double> LossPercent(uint64_t received, uint64_t notReceived) {
    const uint64_t covered = received + notReceived;
    if (covered == 0) return std::nullopt;
    return 100.0 * double(notReceived) / double(covered);
}

}  // namespace

void TransportLoss::Count(std::span<const uint8_t> received) {
    const auto got = uint64_t(std::count(received.begin(), received.end(), uint8_t(1)));
    m_received += got;
    m_notReceived += received.size() - got;
}

void TransportLoss::Add(uint16_t begin, std::span<const uint8_t> received, uint64_t nowUs) {
    if (!m_started) {
        m_started = true;
        m_next = begin;
        m_intervalStartUs = nowUs;
    }
    const auto ahead = uint16_t(begin - m_next);
    const auto behind = uint16_t(m_next - begin);
    size_t skip = 0;
    if (ahead != 0 && ahead < kRestart) {
        m_notReceived += ahead;  // covered by no feedback
    } else if (behind != 0 && behind < kRestart) {
        skip = std::min<size_t>(behind, received.size());  // covered before
    }
    Count(received.subspan(skip));
    if (skip < received.size()) m_next = uint16_t(begin + received.size());
    EndIntervals(nowUs);
}

void TransportLoss::EndIntervals(uint64_t nowUs) {
    const uint64_t received = m_received - m_receivedBefore;
    const uint64_t notReceived = m_notReceived - m_notReceivedBefore;
    // A capture time that went back starts the interval again.
    if (nowUs < m_intervalStartUs) m_intervalStartUs = nowUs;
    if (nowUs - m_intervalStartUs < kIntervalUs) {
        if (!m_intervalEnded) m_intervalLossPercent = LossPercent(received, notReceived);
        return;
    }
    if (const auto loss = LossPercent(received, notReceived)) m_intervalLossPercent = loss;
    m_intervalEnded = true;
    m_intervalStartUs = nowUs;
    m_receivedBefore = m_received;
    m_notReceivedBefore = m_notReceived;
}

}  // namespace kestrine
