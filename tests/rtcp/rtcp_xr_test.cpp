// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_xr.h"

#include <gtest/gtest.h>

#include "tests/support/rtcp_builder.h"

namespace kestrine {
namespace {

using namespace test;

Bytes Block(uint8_t type, uint8_t specific, const Bytes& body) {
    Bytes b{type, specific};
    Put16(b, uint16_t(body.size() / 4));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Xr(uint32_t sender, const Bytes& blocks) {
    Bytes b = Header(0, 207, 4 + blocks.size());
    Put32(b, sender);
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

// VoIP metrics about 0xA: loss 12/256, discard 3/256, bursts, delays of 40
// and 25 ms, R 82, MOS-LQ 4.1 and MOS-CQ 3.9 (in that order).
Bytes VoipBody() {
    Bytes b;
    Put32(b, 0xA);
    b.insert(b.end(), {12, 3, 40, 2});
    Put16(b, 120);  // burst duration
    Put16(b, 900);  // gap duration
    Put16(b, 40);   // round trip delay
    Put16(b, 25);   // end system delay
    b.insert(b.end(), {0x7F, 0x7F, 0x7F, 16});  // signal, noise, RERL, Gmin
    b.insert(b.end(), {82, 127, 41, 39});
    b.insert(b.end(), {0, 0});
    Put16(b, 60);  // JB nominal
    Put16(b, 80);
    Put16(b, 120);
    return b;
}

Bytes SummaryBody() {
    Bytes b;
    Put32(b, 0xC);
    Put16(b, 100);
    Put16(b, 600);
    Put32(b, 17);  // lost
    Put32(b, 2);   // duplicates
    for (const uint32_t jitter : {5u, 90u, 33u, 4u}) Put32(b, jitter);
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

TEST(RtcpXr, ReadsItsBlocksAndStepsOverOthers) {
    Bytes rrt;
    Put32(rrt, 0xDEADBEEF);
    Put32(rrt, 0x80000000);
    Bytes dlrr;
    for (const uint32_t v : {0xBu, 0x12345678u, 0x8000u, 0xCu, 0x1u, 0x2u}) Put32(dlrr, v);
    const Bytes packet = Xr(0xB, Cat({Block(4, 0, rrt), Block(5, 0, dlrr), Block(1, 0, Bytes(8, 0xEE)),
                                      Block(6, 0xE0, SummaryBody()), Block(7, 0, VoipBody())}));
    ExtendedReport xr;
    ASSERT_TRUE(ReadExtendedReport(packet, xr));
    EXPECT_EQ(xr.sender, 0xBu);
    EXPECT_EQ(xr.referenceTime, 0xDEADBEEF80000000ull);
    ASSERT_EQ(xr.dlrr.size(), 2u);
    EXPECT_EQ(xr.dlrr[0].lastRr, 0x12345678u);
    EXPECT_EQ(xr.dlrr[0].delay, 0x8000u);
    EXPECT_EQ(xr.dlrr[1].ssrc, 0xCu);
    ASSERT_EQ(xr.summaries.size(), 1u);
    const XrStatisticsSummary& s = xr.summaries[0];
    EXPECT_TRUE(s.hasLoss && s.hasDuplicates && s.hasJitter);
    EXPECT_EQ(s.ssrc, 0xCu);
    EXPECT_EQ(s.endSeq, 600);
    EXPECT_EQ(s.lostPackets, 17u);
    EXPECT_EQ(s.duplicatePackets, 2u);
    EXPECT_EQ(s.meanJitter, 33u);
    ASSERT_EQ(xr.voip.size(), 1u);
    const XrVoipMetrics& v = xr.voip[0];
    EXPECT_EQ(v.ssrc, 0xAu);
    EXPECT_EQ(v.lossRate, 12);
    EXPECT_EQ(v.discardRate, 3);
    EXPECT_EQ(v.burstDensity, 40);
    EXPECT_EQ(v.gapDensity, 2);
    EXPECT_EQ(v.burstDurationMs, 120);
    EXPECT_EQ(v.gapDurationMs, 900);
    EXPECT_EQ(v.roundTripDelayMs, 40);
    EXPECT_EQ(v.endSystemDelayMs, 25);
    EXPECT_EQ(v.rFactor, 82);
    EXPECT_EQ(v.mosLq, 41) << "listening quality first";
    EXPECT_EQ(v.mosCq, 39) << "then conversational quality";
    // Read again, nothing of the earlier packet stays.
    ASSERT_TRUE(ReadExtendedReport(Xr(0xD, {}), xr));
    EXPECT_TRUE(xr.voip.empty() && xr.dlrr.empty() && !xr.referenceTime);
}

TEST(RtcpXr, MalformedPacketsAreRefusedWhole) {
    Bytes cut = Xr(0xB, Block(7, 0, VoipBody()));
    cut[3] -= 1;  // the packet ends a word before its block does
    Bytes shortVoip = Block(7, 0, VoipBody());
    shortVoip.resize(shortVoip.size() - 4);
    shortVoip[3] = 7;  // a VoIP block of 7 words
    Bytes oddDlrr;
    for (int i = 0; i < 4; ++i) Put32(oddDlrr, 1);
    const struct {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"a block past the packet", cut},
        {"a VoIP metrics block of the wrong length", Xr(0xB, shortVoip)},
        {"a DLRR of no whole sub-blocks", Xr(0xB, Block(5, 0, oddDlrr))},
        {"a reference time of the wrong length", Xr(0xB, Block(4, 0, Bytes(4, 0)))},
        {"a block header cut short", Xr(0xB, Bytes{7, 0, 0, 0})},
        {"no room for the sender", Header(0, 207, 0)},
        {"another packet type", Header(0, 206, 8)},
    };
    for (const auto& c : cases) {
        Bytes packet = c.packet;
        packet.resize(std::max<size_t>(packet.size(), 64), 0x55);  // bytes after the packet are not its own
        ExtendedReport xr;
        xr.voip.resize(1);
        EXPECT_FALSE(ReadExtendedReport(packet, xr)) << c.what;
        EXPECT_TRUE(xr.voip.empty()) << c.what;
    }
}

}  // namespace
}  // namespace kestrine
