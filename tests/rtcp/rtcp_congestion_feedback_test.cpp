// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_congestion_feedback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/rtcp_builder.h"

namespace kestrine {
namespace {

using namespace test;

// Builds a whole RTPFB packet (type 205) around an FCI, for the case tables below. The size given
// to Header leaves out the 4 header bytes, so it is 8 for the two SSRCs plus the FCI. RTCP lengths
// count 32-bit words, so an FCI for a well-formed packet must be a multiple of 4 bytes.
Bytes Feedback(uint8_t fmt, uint32_t sender, uint32_t media, const Bytes& fci) {
    Bytes b = Header(fmt, 205, 8 + fci.size());
    Put32(b, sender);
    Put32(b, media);
    b.insert(b.end(), fci.begin(), fci.end());
    return b;
}

// A transport-wide feedback's FCI: base, count, reference time and feedback
// count, the chunks, then `deltaBytes` of deltas, padded to 32 bits.
Bytes TransportWideFci(uint16_t base, uint16_t count, const std::vector<uint16_t>& chunks, size_t deltaBytes) {
    Bytes fci;
    Put16(fci, base);
    Put16(fci, count);
    Put32(fci, 0x00000107);
    for (const uint16_t chunk : chunks) Put16(fci, chunk);
    // The deltas' values never show in the expected runs, which tell only received from not; what
    // counts is how many bytes there are.
    fci.insert(fci.end(), deltaBytes, 0x04);
    while (fci.size() % 4) fci.push_back(0);
    return fci;
}

// Statuses as text, a run at a time: "ssrc@begin:1101".
std::string Runs(const PacketStatuses& s) {
    // Each run's statuses lie in the one shared `received` array from `run.first` on, so a wrong
    // offset shows up as wrong digits. The text gives only the first sequence number: 14 statuses
    // from 65530 pass 65535 and wrap to 0 without a mark.
    std::string out;
    for (const PacketStatuses::Run& run : s.runs) {
        char head[32];
        std::snprintf(head, sizeof head, "%s%X@%u:", out.empty() ? "" : " ", run.ssrc, run.begin);
        out += head;
        for (size_t i = 0; i < run.count; ++i) out += char('0' + s.received[run.first + i]);
    }
    return out;
}

struct Case {
    const char* what;
    Bytes packet;
    bool ok;
    std::string runs;  // when ok
};

// Every packet must get through ReadFeedbackPacket, also those expected to fail, so that a refusal
// comes from the reader under test and not from the common header. `read` is that reader, which
// lets both formats share these checks.
void Check(const Case& c, bool (*read)(const FeedbackPacket&, PacketStatuses&)) {
    FeedbackPacket p;
    ASSERT_TRUE(ReadFeedbackPacket(c.packet, p)) << c.what;
    PacketStatuses statuses;
    statuses.received.assign(3, 1);  // a buffer left from an earlier packet
    EXPECT_EQ(read(p, statuses), c.ok) << c.what;
    if (c.ok) {
        EXPECT_EQ(Runs(statuses), c.runs) << c.what;
    } else {
        // A refused packet must leave nothing behind: neither the statuses put in above nor the
        // runs read before the error was met.
        EXPECT_TRUE(statuses.runs.empty() && statuses.received.empty()) << c.what;
    }
}

TEST(TransportWideFeedback, StatusChunksOfEveryKind) {
    // A chunk with its top bit clear is a run: two bits of status, then 13 of length, so 0x2005 is
    // status 01 five times. Top bits 10 start a vector of 14 one-bit statuses, 11 one of 7 two-bit
    // statuses. A small delta takes one byte and a large one two, so 0xD840 (01 10 00 01) needs 1
    // + 2 + 1 = 4. In the case of deltas cut short, 8 bytes are needed and only the 2 of padding
    // follow the chunk.
    const Case cases[] = {
        // Run length: status 01 (received, small delta) for 5 packets.
        {"a run of received", Feedback(15, 0xB, 0xA, TransportWideFci(1000, 5, {0x2005}, 5)), true, "A@1000:11111"},
        {"a run of not received needs no deltas", Feedback(15, 0xB, 0xA, TransportWideFci(7, 4, {0x0004}, 0)), true,
         "A@7:0000"},
        // A run longer than the count covers the count only.
        {"a run past the count", Feedback(15, 0xB, 0xA, TransportWideFci(7, 3, {0x2010}, 3)), true, "A@7:111"},
        // One-bit vector: 1 0 1 1 0 0 0 0 0 0 0 0 0 1 -> 14 statuses.
        {"a one-bit vector", Feedback(15, 0xB, 0xA, TransportWideFci(65530, 14, {0xAC01}, 4)), true,
         "A@65530:10110000000001"},
        // Two-bit vector: 01 10 00 01 00 00 00 (the large delta takes 2 bytes).
        {"a two-bit vector", Feedback(15, 0xB, 0xA, TransportWideFci(1, 7, {0xD840}, 4)), true, "A@1:1101000"},
        {"chunks of both kinds", Feedback(15, 0xB, 0xA, TransportWideFci(1, 16, {0x2002, 0xAC01}, 6)), true,
         "A@1:1110110000000001"},
        {"a count of 0", Feedback(15, 0xB, 0xA, TransportWideFci(9, 0, {}, 0)), true, "A@9:"},
        {"a sender of FFFFFFFF is read like any other", Feedback(15, 0xFFFFFFFF, 0xA, TransportWideFci(1, 1, {0x2001}, 1)),
         true, "A@1:1"},
        // Malformed: never read past the packet.
        {"the chunks stop short of the count", Feedback(15, 0xB, 0xA, TransportWideFci(1, 20, {0x2005}, 5)), false, ""},
        {"a run of the reserved status", Feedback(15, 0xB, 0xA, TransportWideFci(1, 2, {0x6002}, 0)), false, ""},
        {"a reserved status in a two-bit vector", Feedback(15, 0xB, 0xA, TransportWideFci(1, 2, {0xF000}, 0)), false, ""},
        {"deltas cut short", Feedback(15, 0xB, 0xA, TransportWideFci(1, 8, {0x2008}, 0)), false, ""},
        {"no room for the base and count", Feedback(15, 0xB, 0xA, Bytes{0, 1, 0, 2}), false, ""},
    };
    for (const Case& c : cases) Check(c, ReadTransportWideFeedback);
}

// An RFC 8888 report block: SSRC (the first one stands in the packet's
// media source field), begin, the metric blocks, padding.
Bytes CcfbBlock(uint16_t begin, const std::vector<uint16_t>& metrics, bool withPadding = true) {
    Bytes b;
    Put16(b, begin);
    Put16(b, uint16_t(metrics.size()));
    for (const uint16_t m : metrics) Put16(b, m);
    // An odd number of 16-bit metrics ends halfway through a 32-bit word; the padding puts the
    // next SSRC or the timestamp back on a word boundary.
    if (withPadding && metrics.size() % 2) Put16(b, 0);
    return b;
}

// The top bit of a metric block says whether the packet arrived, so 0x8001, 0x0000, 0xA002 read as
// 101. The case without report blocks cannot use Feedback, which would write a media SSRC: there
// the timestamp stands in that field's place and must not be taken for a stream.
TEST(CongestionControlFeedback, ReportBlocksOfEachStream) {
    const Bytes timestamp{0x12, 0x34, 0x56, 0x78};
    Bytes second;
    // Only the second block needs its SSRC written out, as Feedback writes the first one as the
    // media source.
    Put32(second, 0xC);
    const Bytes two = Cat({CcfbBlock(500, {0x8001, 0x0000, 0xA002}), second, CcfbBlock(9, {0x8000, 0x8000})});
    const Case cases[] = {
        {"one stream, an odd count padded", Feedback(11, 0xB, 0xA, Cat({CcfbBlock(100, {0x8000, 0, 0x8000}), timestamp})),
         true, "A@100:101"},
        {"two streams", Feedback(11, 0xB, 0xA, Cat({two, timestamp})), true, "A@500:101 C@9:11"},
        {"no report blocks: the timestamp alone", Cat({Header(11, 205, 8), Bytes{0, 0, 0, 0xB}, timestamp}), true, ""},
        {"metric blocks past the packet", Feedback(11, 0xB, 0xA, Cat({CcfbBlock(1, {0x8000, 0x8000}), Bytes{0, 0}})),
         false, ""},
        {"an odd count without its padding", Feedback(11, 0xB, 0xA, Cat({CcfbBlock(1, {0x8000}, false), timestamp})),
         false, ""},
        {"a second block with its SSRC alone",
         Feedback(11, 0xB, 0xA, Cat({CcfbBlock(1, {0x8000, 0}), Bytes{0, 0, 0, 0xC}, timestamp})), false, ""},
    };
    for (const Case& c : cases) Check(c, ReadCongestionControlFeedback);
}

}  // namespace
}  // namespace kestrine
