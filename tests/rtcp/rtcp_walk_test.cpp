// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rtcp/walk_cases.h"
#include "tests/support/rtcp_builder.h"

namespace kestrine {
namespace {

using namespace test;

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

// Writes down what the walk hands on, one line per event.
struct RecordingSink : RtcpSink {
    std::vector<std::string> events;
    std::vector<bool> sentFlags;

    void DumpPacket(std::span<const uint8_t> bytes) override {
        events.push_back("dump " + std::to_string(bytes.size()));
    }
    void CountPacket(bool sent, RtcpKind kind, uint32_t size) override {
        static const char* const names[] = {"bad", "sr", "rr", "sdes", "bye"};
        events.push_back(std::string(names[int(kind)]) + " " + std::to_string(size));
        sentFlags.push_back(sent);
    }
    void AddRtpSums(bool sent, uint32_t ssrc, uint32_t packets, uint32_t octets) override {
        events.push_back("rtp " + Hex(ssrc) + " " + std::to_string(packets) + " " + std::to_string(octets));
        sentFlags.push_back(sent);
    }
    void UpdateReportBlockRow(uint32_t first, uint32_t second, int32_t fraction, int32_t lost, uint32_t jitter,
                              bool sent) override {
        events.push_back("rb " + Hex(first) + " " + Hex(second) + " " + std::to_string(fraction) + " " +
                         std::to_string(lost) + " " + std::to_string(jitter));
        sentFlags.push_back(sent);
    }
    void UpdateSdesChunk(const SdesChunk& chunk) override {
        std::string line = "chunk " + Hex(chunk.ssrc);
        for (int type = 1; type <= kSdesItemTypes; ++type)
            if (chunk.Has(type))
                line +=
                    " " + std::to_string(type) + "=" + std::string(chunk.Item(type).begin(), chunk.Item(type).end());
        events.push_back(line);
    }
};

std::vector<std::string> Walk(const Bytes& data, uint32_t length) {
    RecordingSink sink;
    WalkRtcpRecord(data, length ? length : uint32_t(data.size()), false, sink);
    return sink.events;
}

TEST(RtcpWalk, PacketsAsTheyComeInOneRecord) {
    for (const auto& c : RecordCases()) EXPECT_EQ(Walk(c.data, c.length), c.events) << c.what;
}

// A packet is checked against its own size before any of it is used: one
// that does not hold what its counts say is Bad RTCP and nothing else (no
// rows, no participants, no RTP sums, no count of its type), and the walk
// goes on with the next packet.
TEST(RtcpWalk, PacketsThatDoNotFitTheirOwnSizeAreBadAndNothingElse) {
    for (const auto& c : MalformedCases()) EXPECT_EQ(Walk(c.data, c.length), c.events) << c.what;
}

TEST(RtcpWalk, NothingOutsideTheCapturedBytesIsRead) {
    for (const auto& c : CutCases()) EXPECT_EQ(Walk(c.data, c.length), c.events) << c.what;
}

TEST(RtcpWalk, DirectionReachesEveryCall) {
    for (const bool sent : {false, true}) {
        RecordingSink sink;
        const Bytes data = Cat({Sr(5, 1, 2, {kBlock}), Rr(6, {kBlock}), Bye(7)});
        WalkRtcpRecord(data, uint32_t(data.size()), sent, sink);
        ASSERT_EQ(sink.sentFlags.size(), 6u);
        for (const bool flag : sink.sentFlags) EXPECT_EQ(flag, sent);
    }
}

TEST(RtcpWalk, RecordsOfFourBytesOrLessAreNotWalked) {
    EXPECT_TRUE(Walk(Bye(9), 4).empty());
    EXPECT_TRUE(Walk({}, 100).empty());
}

}  // namespace
}  // namespace kestrine
