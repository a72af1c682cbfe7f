// SPDX-License-Identifier: Apache-2.0
#pragma once
// The loss that congestion-control feedback (transport-wide, or RFC 8888)
// reports for one stream: how many of the media packets it covers arrived,
// and how many did not. A sequence number that no feedback covers (a gap
// between where one packet's statuses end and the next one's begin, as
// stacks that report a packet at a time leave) counts as not received; one
// covered again is counted once, at its first feedback.

#include <cstdint>
#include <optional>
#include <span>

namespace kestrine {

class TransportLoss {
public:
    // The loss figure is that of 5 s of capture time from the first
    // feedback, then of each 5 s after; until the first has passed, that of
    // the feedback so far.
    static constexpr uint64_t kIntervalUs = 5'000'000;

    // One packet's statuses (1 received, 0 not) from sequence number `begin`
    // on, captured at `nowUs`.
    void Add(uint16_t begin, std::span<const uint8_t> received, uint64_t nowUs);

    uint64_t received() const { return m_received; }
    uint64_t notReceived() const { return m_notReceived; }
    // Not received over all covered, as a percentage; unknown until some
    // packet was covered.
    const std::optional<double>& intervalLossPercent() const { return m_intervalLossPercent; }

private:
    void Count(std::span<const uint8_t> received);
    void EndIntervals(uint64_t nowUs);

    uint64_t m_received = 0;
    uint64_t m_notReceived = 0;
    bool m_started = false;
    uint16_t m_next = 0;  // the sequence number after the newest covered
    uint64_t m_intervalStartUs = 0;
    bool m_intervalEnded = false;  // a whole interval has passed
    uint64_t m_receivedBefore = 0;  // the counts when the running interval began
    uint64_t m_notReceivedBefore = 0;
    std::optional<double> m_intervalLossPercent;
};

}  // namespace kestrine
