// SPDX-License-Identifier: Apache-2.0
#pragma once
// Synthetic RTCP of a media server: S streams, each sending a compound in
// turn, half of them sent by the host and half received. Deterministic, so a
// file, a live run and a benchmark's records are the same traffic.
//
// Three mixes of the same shape (one compound per stream per round) give the
// monitor different work per compound:
//
// Today: calls of four streams (two the host sends, two it receives); stream s
// of call k = s / 4 reports:
//   s % 4 == 0  SR with 2 report blocks (the call's remote streams) + SDES
//   s % 4 == 1  SR with 1 report block + SDES
//   s % 4 == 2  RR with 4 report blocks (its call and the next one) + SDES
//   s % 4 == 3  RR with 3 report blocks + SDES
// Streams 0 and 2 of a call are sent by the host, 1 and 3 received. One
// compound in kByeEvery ends with a BYE. Loss, jitter and the sender's counts
// move with every report, so the tables' cells change as in real traffic.
//
// SrHeavy: seven streams in eight send an SR, the eighth an RR, each with 1 to
// 4 report blocks (chosen per report) on the streams just after it; every
// compound's SDES carries CNAME, NAME and TOOL.
//
// RrHeavy: every stream sends an RR with 8 to 31 report blocks (uniform, per
// report) and an SDES CNAME. The blocks cover a window that moves over the 36
// streams after the reporter, so after a few rounds every stream reports on
// 36 others (360,000 pairs for 10,000 streams). An RR of more than 20 blocks
// is longer than the 500 bytes a record keeps, so the monitor reads about
// 16.75 blocks per compound on average of the 19.5 sent.
//
// RrRandom: as RrHeavy, but each compound's stream, direction, window of
// sources and figures are drawn at random (from a hash of the compound's
// number), so a stream reports at uneven times, either way, in no order.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrine::rtcpgen {

constexpr uint32_t kByeEvery = 100;

enum class Mix { Today, SrHeavy, RrHeavy, RrRandom };

// "today", "sr-heavy", "rr-heavy", "rr-random"; false for any other name.
bool ParseMix(std::string_view name, Mix& out);
const char* MixName(Mix mix);

struct Compound {
    std::vector<uint8_t> bytes;  // reused; the RTCP compound packet
    uint32_t stream = 0;
    bool sent = false;  // sent by the host
};

class TrafficModel {
public:
    explicit TrafficModel(uint32_t streams, Mix mix = Mix::Today);

    uint32_t streams() const { return m_streams; }
    Mix mix() const { return m_mix; }
    // The SSRC of stream s: distinct for distinct streams.
    static uint32_t Ssrc(uint32_t stream);
    // Compound number `index` of the traffic: stream `index % streams` (in a
    // fixed shuffled order), its `index / streams`-th report.
    void Build(uint64_t index, Compound& out) const;
    // Today's mix: report-block rows (sent and received tables together) once
    // every stream has reported.
    uint64_t ReportRows() const;

private:
    uint32_t StreamAt(uint64_t index) const;
    void BuildToday(uint32_t s, uint64_t report, std::vector<uint8_t>& b) const;
    void BuildSrHeavy(uint32_t s, uint64_t report, std::vector<uint8_t>& b) const;
    void BuildRrHeavy(uint32_t s, uint64_t report, std::vector<uint8_t>& b) const;
    void BuildRrRandom(uint64_t index, std::vector<uint8_t>& b) const;
    // `count` sources from the window at `start` of the `pool` streams after s.
    void WindowSources(uint32_t s, uint32_t pool, uint32_t start, int count, uint32_t* out) const;

    uint32_t m_streams;
    Mix m_mix;
    uint32_t m_step;  // coprime with m_streams: the shuffled order
};

}  // namespace kestrine::rtcpgen
