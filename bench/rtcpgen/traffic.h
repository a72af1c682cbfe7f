// SPDX-License-Identifier: Apache-2.0
#pragma once
// Synthetic RTCP of a media server: S streams in calls of four (two the host
// sends, two it receives), each sending a compound in turn. Deterministic, so
// a file, a live run and a benchmark's records are the same traffic.
//
// Stream s of call k = s / 4 reports:
//   s % 4 == 0  SR with 2 report blocks (the call's remote streams) + SDES
//   s % 4 == 1  SR with 1 report block + SDES
//   s % 4 == 2  RR with 4 report blocks (its call and the next one) + SDES
//   s % 4 == 3  RR with 3 report blocks + SDES
// Streams 0 and 2 of a call are sent by the host, 1 and 3 received. One
// compound in kByeEvery ends with a BYE. Loss, jitter and the sender's counts
// move with every report, so the tables' cells change as in real traffic.

#include <cstdint>
#include <vector>

namespace kestrine::rtcpgen {

constexpr uint32_t kByeEvery = 100;

struct Compound {
    std::vector<uint8_t> bytes;  // reused; the RTCP compound packet
    uint32_t stream = 0;
    bool sent = false;  // sent by the host
};

class TrafficModel {
public:
    explicit TrafficModel(uint32_t streams);

    uint32_t streams() const { return m_streams; }
    // The SSRC of stream s: distinct for distinct streams.
    static uint32_t Ssrc(uint32_t stream);
    // Compound number `index` of the traffic: stream `index % streams` (in a
    // fixed shuffled order), its `index / streams`-th report.
    void Build(uint64_t index, Compound& out) const;
    // Report-block rows (sent and received tables together) and SDES rows once
    // every stream has reported.
    uint64_t ReportRows() const;

private:
    uint32_t StreamAt(uint64_t index) const;

    uint32_t m_streams;
    uint32_t m_step;  // coprime with m_streams: the shuffled order
};

}  // namespace kestrine::rtcpgen
