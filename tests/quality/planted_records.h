// SPDX-License-Identifier: Apache-2.0
#pragma once
// A short RTCP exchange with every figure planted: this host (audio A1 at
// 48 kHz, video A2 at 90 kHz) and a remote B1. Its SRs and the reports that
// come back name each other by LSR with known capture times and DLSRs, so
// the round trips, losses, jitters, feedback counts and events are known in
// advance. The quality tests feed it to the core; make_quality_capture writes
// it as tests/data/quality-planted.pcap for the replay golden.
//
// Planted, times in seconds after the first record:
//   A1 SRs at 0, 2, 4, 6 s of NTP time, 96000 RTP ticks apart: 48000 Hz from
//     the second on. A2 SRs at 0.5 and 2.5 s, 180000 apart: 90000 Hz.
//   B1 about A1, received: at 2.1025 s naming the SR of 2 s, DLSR 62.5 ms:
//     RTT 102.5 - 62.5 = 40 ms; jitter 480 = 10 ms. At 4.185 s naming the SR
//     of 4 s, DLSR 125 ms: RTT 60 ms; 5 of 100 lost (loss alarm); jitter
//     960 = 20 ms. At 6.05 s naming the SR of 6 s, DLSR 0: RTT 50 ms; 1 of
//     200 lost, 0.5 % (alarm cleared); fraction 1 = 0.390625 %.
//   B1 about A2, received: jitter 2700 = 30 ms at 2.6 s (jitter alarm), 1710
//     = 19 ms at 5 s (cleared).
//   Feedback from B1: a PLI about A2 before B1's first report on it, which
//     starts that stream; about A2 a FIR naming A2 and another source
//     (which starts a stream of its own), a REMB of 150000 * 2^2 = 600000
//     bit/s for A2 and A1, a NACK of 2 items asking for 6 packets; about A1
//     a NACK of 3 items asking for 9 and a PLI.
//   A1 about B1, sent in A1's SR at 6 s: B1's rate is unknown (one SR), so
//     jitter and MOS are empty; no RTT for a report this host sent.
//   A1 about FFFFFFFF (read as 0) at 1 s: that stream ages out before the
//     last record, a BYE at 65 s, whose reason ends in a control character.
//   B1's CNAME changes at 4.5 s.
//   B1's extended report about A1 at 6.1 s (XrOf): its VoIP metrics and
//   statistics summary.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/rtcp_builder.h"

namespace kestrine::test::planted {

constexpr uint32_t kA1 = 0xA1A1A1A1;  // this host's audio
constexpr uint32_t kA2 = 0xA2A2A2A2;  // this host's video
constexpr uint32_t kB1 = 0xB1B1B1B1;  // the remote
constexpr uint32_t kOther = 0x12345678;
constexpr uint64_t kFirstUs = 1'700'000'000'000'000;  // capture time of the first record
constexpr uint32_t kNtpSeconds = 3'900'000'000u;      // NTP seconds of A1's first SR

// NTP time `us` microseconds after A1's first SR (whole milliseconds only).
inline uint64_t Ntp(uint64_t us) { return (uint64_t(kNtpSeconds) << 32) + (us << 32) / 1'000'000; }
inline uint32_t Middle(uint64_t ntp) { return uint32_t(ntp >> 16); }

struct FullBlock {
    uint32_t ssrc;
    uint8_t fraction;
    int32_t lost;
    uint32_t highest;
    uint32_t jitter;
    uint32_t lsr;
    uint32_t dlsr;
};

inline void PutFullBlock(Bytes& b, const FullBlock& block) {
    Put32(b, block.ssrc);
    Put32(b, uint32_t(block.fraction) << 24 | (uint32_t(block.lost) & 0xFFFFFF));
    Put32(b, block.highest);
    Put32(b, block.jitter);
    Put32(b, block.lsr);
    Put32(b, block.dlsr);
}

inline Bytes SrAt(uint32_t ssrc, uint64_t ntp, uint32_t rtp, std::initializer_list<FullBlock> blocks = {}) {
    Bytes b = Header(uint8_t(blocks.size()), 200, 24 + 24 * blocks.size());
    Put32(b, ssrc);
    Put32(b, uint32_t(ntp >> 32));
    Put32(b, uint32_t(ntp));
    Put32(b, rtp);
    Put32(b, 100);    // packets
    Put32(b, 10000);  // octets
    for (const auto& block : blocks) PutFullBlock(b, block);
    return b;
}

inline Bytes RrOf(uint32_t ssrc, std::initializer_list<FullBlock> blocks) {
    Bytes b = Header(uint8_t(blocks.size()), 201, 4 + 24 * blocks.size());
    Put32(b, ssrc);
    for (const auto& block : blocks) PutFullBlock(b, block);
    return b;
}

// A feedback packet: FMT, type, the two SSRCs, then `fci`.
inline Bytes FeedbackOf(uint8_t fmt, uint8_t type, uint32_t sender, uint32_t media, const Bytes& fci) {
    Bytes b = Header(fmt, type, 8 + fci.size());
    Put32(b, sender);
    Put32(b, media);
    b.insert(b.end(), fci.begin(), fci.end());
    return b;
}

inline Bytes Nack(uint32_t sender, uint32_t media, int items) {
    Bytes fci;
    for (int i = 0; i < items; ++i) Put32(fci, uint32_t(100 + 20 * i) << 16 | 0x0005);
    return FeedbackOf(1, 205, sender, media, fci);
}

inline Bytes Pli(uint32_t sender, uint32_t media) { return FeedbackOf(1, 206, sender, media, {}); }

inline Bytes Fir(uint32_t sender, std::initializer_list<uint32_t> named) {
    Bytes fci;
    uint8_t sequence = 7;
    for (const uint32_t ssrc : named) {
        Put32(fci, ssrc);
        Put32(fci, uint32_t(sequence++) << 24);
    }
    return FeedbackOf(4, 206, sender, 0, fci);
}

inline Bytes RembOf(uint32_t sender, uint8_t exponent, uint32_t mantissa, std::initializer_list<uint32_t> ssrcs) {
    Bytes fci{'R', 'E', 'M', 'B'};
    Put32(fci, uint32_t(ssrcs.size()) << 24 | uint32_t(exponent) << 18 | mantissa);
    for (const uint32_t ssrc : ssrcs) Put32(fci, ssrc);
    return FeedbackOf(15, 206, sender, 0, fci);
}

// An XR from `sender` (RFC 3611) with a VoIP metrics block about `media`:
// loss 12/256 (4.7 %), discard 3/256, burst density 40/256, gap density
// 2/256, bursts of 120 ms and gaps of 900 ms, a round trip of 40 ms and an
// end-system delay of 25 ms, R 82, MOS-LQ 4.1 then MOS-CQ 3.9; and a
// statistics summary about it: 17 lost, 2 duplicates, mean jitter 33.
inline Bytes XrOf(uint32_t sender, uint32_t media) {
    Bytes voip{7, 0, 0, 8};
    Put32(voip, media);
    voip.insert(voip.end(), {12, 3, 40, 2});
    Put16(voip, 120);
    Put16(voip, 900);
    Put16(voip, 40);
    Put16(voip, 25);
    voip.insert(voip.end(), {0x7F, 0x7F, 0x7F, 16, 82, 127, 41, 39, 0, 0});
    Put16(voip, 60);
    Put16(voip, 80);
    Put16(voip, 120);
    Bytes summary{6, 0xE0, 0, 9};
    Put32(summary, media);
    Put16(summary, 100);
    Put16(summary, 600);
    Put32(summary, 17);
    Put32(summary, 2);
    for (const uint32_t jitter : {5u, 90u, 33u, 4u}) Put32(summary, jitter);
    summary.insert(summary.end(), {0, 0, 0, 0});
    Bytes b = Header(0, 207, 4 + voip.size() + summary.size());
    Put32(b, sender);
    b.insert(b.end(), voip.begin(), voip.end());
    b.insert(b.end(), summary.begin(), summary.end());
    return b;
}

inline Bytes ByeWithReason(std::initializer_list<uint32_t> ssrcs, const std::string& reason) {
    Bytes body;
    for (const uint32_t ssrc : ssrcs) Put32(body, ssrc);
    body.push_back(uint8_t(reason.size()));
    body.insert(body.end(), reason.begin(), reason.end());
    while (body.size() % 4) body.push_back(0);
    Bytes b = Header(uint8_t(ssrcs.size()), 203, body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

struct Record {
    uint64_t timeUs;  // after the first record
    bool sent;
    Bytes bytes;
};

inline std::vector<Record> Records() {
    return {
        {0, true, Cat({SrAt(kA1, Ntp(0), 1000), Sdes({{kA1, {{1, "alice@host"}}}})})},
        {100'000, false, Cat({SrAt(kB1, Ntp(50'000), 5000), Sdes({{kB1, {{1, "bob@remote"}}}})})},
        {500'000, true, SrAt(kA2, Ntp(500'000), 7000)},
        {1'000'000, true, RrOf(kA1, {{0xFFFFFFFF, 0, 0, 10, 0, 0, 0}})},
        {1'000'000, false, Pli(kB1, kA2)},
        {2'000'000, true, SrAt(kA1, Ntp(2'000'000), 1000 + 96000)},
        {2'102'500, false, RrOf(kB1, {{kA1, 0, 0, 1000, 480, Middle(Ntp(2'000'000)), 4096}})},
        {2'500'000, true, SrAt(kA2, Ntp(2'500'000), 7000 + 180000)},
        {2'600'000, false,
         Cat({RrOf(kB1, {{kA2, 0, 0, 500, 2700, 0, 0}}), Fir(kB1, {kA2, kOther}), RembOf(kB1, 2, 150000, {kA2, kA1}),
              Nack(kB1, kA2, 2)})},
        {4'000'000, true, SrAt(kA1, Ntp(4'000'000), 1000 + 192000)},
        {4'185'000, false,
         Cat({RrOf(kB1, {{kA1, 12, 5, 1100, 960, Middle(Ntp(4'000'000)), 8192}}), Nack(kB1, kA1, 3), Pli(kB1, kA1)})},
        {4'500'000, false, Sdes({{kB1, {{1, "bob2@remote"}}}})},
        {5'000'000, false, RrOf(kB1, {{kA2, 0, 0, 700, 1710, 0, 0}})},
        {6'000'000, true, SrAt(kA1, Ntp(6'000'000), 1000 + 288000, {{kB1, 0, 0, 300, 80, 0, 0}})},
        {6'050'000, false, RrOf(kB1, {{kA1, 1, 6, 1300, 480, Middle(Ntp(6'000'000)), 0}})},
        {6'100'000, false, XrOf(kB1, kA1)},
        {65'000'000, false, ByeWithReason({kB1, 0xB2B2B2B2}, std::string("moving on\x01", 10))},
    };
}

}  // namespace kestrine::test::planted
