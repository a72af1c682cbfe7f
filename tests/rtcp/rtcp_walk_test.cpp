#include "rtcp/rtcp_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

    void DumpPacket(std::span<const uint8_t> bytes) override { events.push_back("dump " + std::to_string(bytes.size())); }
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
                line += " " + std::to_string(type) + "=" +
                        std::string(chunk.Item(type).begin(), chunk.Item(type).end());
        events.push_back(line);
    }
};

struct WalkCase {
    const char* what;
    Bytes data;        // the captured bytes (at most 500)
    uint32_t length;   // the record's length field; 0 means data.size()
    std::vector<std::string> events;
};

std::vector<std::string> Walk(const Bytes& data, uint32_t length) {
    RecordingSink sink;
    WalkRtcpRecord(data, length ? length : uint32_t(data.size()), false, sink);
    return sink.events;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// An APP packet of exactly `size` bytes, stepped over by the walk.
Bytes AppOf(size_t size) {
    Bytes b = Header(0, 204, size - 4);
    b.resize(size, 0x5A);
    return b;
}

const Block kBlock{0xA, 10, 3, 7};

TEST(RtcpWalk, PacketsAsTheyComeInOneRecord) {
    const WalkCase cases[] = {
        {"RR with one block, then SDES with a CNAME of 9 bytes (52 bytes)",
         Cat({Rr(0xB, {kBlock}), Sdes({{0xB, {{1, "cname@x.y"}}}})}),
         0,
         {"dump 32", "rb A B 10 3 7", "rr 32", "dump 20", "chunk B 1=cname@x.y", "sdes 20"}},
        {"SR without blocks, length field 6",
         Sr(5, 100, 2000),
         0,
         {"dump 28", "rtp 5 100 2000", "sr 28", "rb 5 0 -1 -1 0"}},
        {"SR with two blocks: each row is the block's source, then the SR's sender",
         Sr(5, 1, 2, {{0xA, 0, 1, 2}, {0xB, 255, 4, 5}}),
         0,
         {"dump 76", "rtp 5 1 2", "sr 76", "rb A 5 0 1 2", "rb B 5 255 4 5"}},
        {"RR without blocks makes no call", Rr(7), 0, {"dump 8", "rr 8"}},
        {"APP is stepped over by its length, the SR after it is handled",
         Cat({App(), Sr(5, 1, 2)}),
         0,
         {"dump 28", "rtp 5 1 2", "sr 28", "rb 5 0 -1 -1 0"}},
        {"cumulative lost 000005, FFFFFB and FFFFFF",
         Rr(1, {{2, 0, 0x000005, 0}, {3, 0, 0xFFFFFB, 0}, {4, 0, 0xFFFFFF, 0}}),
         0,
         {"dump 80", "rb 2 1 0 5 0", "rb 3 1 0 -5 0", "rb 4 1 0 -1 0", "rr 80"}},
        {"SDES with two chunks, the first with 10 bytes of items",
         Sdes({{0x1, {{1, "12345678"}}}, {0x2, {{2, "n"}}}}),
         0,
         {"dump 28", "chunk 1 1=12345678", "chunk 2 2=n", "sdes 28"}},
        {"the first chunk with 12 bytes of items",
         Sdes({{0x1, {{1, "12345"}, {7, "abc"}}}, {0x2, {{2, "n"}}}}),
         0,
         {"dump 32", "chunk 1 1=12345 7=abc", "chunk 2 2=n", "sdes 32"}},
        {"a chunk without items takes 8 bytes",
         Sdes({{0x1, {}}, {0x2, {{2, "n"}}}}),
         0,
         {"dump 20", "chunk 1", "chunk 2 2=n", "sdes 20"}},
        {"an item of length 0 is an empty text; of one type the last counts; type 9 is stepped over",
         Sdes({{0xC, {{3, ""}, {1, "x"}, {9, "zz"}, {1, "y"}}}}),
         0,
         {"dump 24", "chunk C 1=y 3=", "sdes 24"}},
        {"an item's text stops at its first zero byte",
         Sdes({{0xC, {{1, std::string("ab\0cd", 5)}}}}),
         0,
         {"dump 16", "chunk C 1=ab", "sdes 16"}},
        {"SDES with SC 0 is counted only", Header(0, 202, 4), 8, {"dump 4", "sdes 8"}},
        {"the last 4 bytes are never read as a packet",
         Cat({Bye(9), Header(0, 203, 0)}),
         0,
         {"dump 8", "bye 8"}},
        {"but a fifth byte after them makes them a packet",
         Cat({Bye(9), Header(0, 203, 0), Zeros(1)}),
         0,
         {"dump 8", "bye 8", "dump 4", "bye 4"}},
        {"an RR with length field 256 is read as an RR",
         Cat({WithLengthField(Rr(0xB, {kBlock}), 256), Zeros(68)}),
         0,
         {"dump 100", "rb A B 10 3 7", "rr 1028"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Walk(c.data, c.length), c.events) << c.what;
}

// A packet is checked against its own size before any of it is used: one
// that does not hold what its counts say is Bad RTCP and nothing else (no
// rows, no participants, no RTP sums, no count of its type), and the walk
// goes on with the next packet.
TEST(RtcpWalk, PacketsThatDoNotFitTheirOwnSizeAreBadAndNothingElse) {
    Bytes srCountTwoLengthOne = Sr(5, 1, 2, {kBlock});
    srCountTwoLengthOne[0] = 0x82;
    Bytes rrCountTwoLengthOne = Rr(0xB, {kBlock});
    rrCountTwoLengthOne[0] = 0x82;
    Bytes sdesCountTwoLengthOne = Sdes({{0x1, {{1, "a"}}}});
    sdesCountTwoLengthOne[0] = 0x82;
    Bytes byeCountTwo = Bye(9);
    byeCountTwo[0] = 0x82;
    const Bytes byeWithReason = Cat({Header(1, 203, 8), Bytes{0, 0, 0, 9, 3, 'b', 'y', 'e'}});
    const Bytes byeReasonTooLong = Cat({Header(1, 203, 8), Bytes{0, 0, 0, 9, 4, 'b', 'y', 'e'}});
    const WalkCase cases[] = {
        {"SR with length field 0", Cat({Header(0, 200, 0), Bye(9)}), 0, {"dump 4", "bad 4", "dump 8", "bye 8"}},
        {"SR without blocks, length field 1: too short for its sender info",
         Cat({Truncated(WithLengthField(Sr(5, 100, 2000), 1), 8), Bye(9)}),
         16,
         {"dump 8", "bad 8", "dump 8", "bye 8"}},
        {"SR whose count says two blocks and whose length holds one: the RR after it is not read as its block",
         Cat({srCountTwoLengthOne, Rr(0x0B0B0B0B, {kBlock})}),
         0,
         {"dump 52", "bad 52", "dump 32", "rb A B0B0B0B 10 3 7", "rr 32"}},
        {"RR with length field 0: bad only, no longer an RR too",
         Cat({Header(1, 201, 0), Bye(9)}),
         0,
         {"dump 4", "bad 4", "dump 8", "bye 8"}},
        {"RR whose count says two blocks and whose length holds one",
         Cat({rrCountTwoLengthOne, Bye(9)}),
         0,
         {"dump 32", "bad 32", "dump 8", "bye 8"}},
        {"SDES with length field 0 and a chunk", Cat({Header(1, 202, 0), Bye(9)}), 0, {"dump 4", "bad 4", "dump 8", "bye 8"}},
        {"SDES whose count says two chunks: the BYE after it is no phantom participant",
         Cat({sdesCountTwoLengthOne, Bye(0x01FF0000)}),
         0,
         {"dump 12", "bad 12", "dump 8", "bye 8"}},
        {"SDES whose text runs past its packet though it was captured",
         WithLengthField(Sdes({{0x1, {{1, "abcdefgh"}}}}), 2),
         0,
         {"dump 12", "bad 12"}},
        {"SDES whose next chunk lies past both its packet and the captured bytes: bad, not cut",
         sdesCountTwoLengthOne,
         0,
         {"dump 12", "bad 12"}},
        {"SDES with length field 0 and count 0 is an SDES", Cat({Header(0, 202, 0), Bye(9)}), 0,
         {"dump 4", "sdes 4", "dump 8", "bye 8"}},
        {"BYE whose count says two SSRCs in 8 bytes", Cat({byeCountTwo, Bye(9)}), 0,
         {"dump 8", "bad 8", "dump 8", "bye 8"}},
        {"BYE with a reason that fits", byeWithReason, 0, {"dump 12", "bye 12"}},
        {"BYE with a reason one byte too long", byeReasonTooLong, 0, {"dump 12", "bad 12"}},
        {"BYE whose reason length byte was not captured", Truncated(byeReasonTooLong, 8), 12, {"dump 8", "bye 12"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Walk(c.data, c.length), c.events) << c.what;
}

TEST(RtcpWalk, NothingOutsideTheCapturedBytesIsRead) {
    const Block block2{0xC, 20, 4, 9};
    const Bytes sdes = Sdes({{0x1, {{1, "a"}}}, {0x2, {{2, "bb"}}}});  // chunk 2 at 12, its zero byte at 20
    const WalkCase cases[] = {
        {"no header fits where the next packet would start", AppOf(500), 1000, {}},
        {"a packet longer than the captured bytes is dumped as far as it was captured",
         Cat({WithLengthField(Sr(5, 1, 2), 199), Zeros(472)}),
         2000,
         {"dump 500", "rtp 5 1 2", "sr 800", "rb 5 0 -1 -1 0"}},
        {"the work copy holds only captured bytes: the jitter of block 0 lies past them",
         Truncated(Cat({AppOf(460), Sr(5, 1, 2, {kBlock})}), 500),
         512,
         {"dump 40", "rtp 5 1 2", "sr 52", "rb A 5 10 3 0"}},
        {"an SR whose sender info was not captured whole adds no RTP sums",
         Truncated(Cat({AppOf(476), Sr(5, 1, 2, {kBlock})}), 500),
         528,
         {"dump 24", "sr 52", "rb 0 5 0 0 0"}},
        {"SR: block 1 not captured whole ends the walk; the SR and block 0 stay",
         Truncated(Cat({Sr(5, 1, 2, {kBlock, block2}), Bye(9)}), 70),
         84,
         {"dump 70", "rtp 5 1 2", "sr 76", "rb A 5 10 3 7"}},
        {"RR: block 1 not captured whole: still an RR, then the walk ends",
         Truncated(Cat({Rr(0xB, {kBlock, block2}), Bye(9)}), 50),
         64,
         {"dump 50", "rb A B 10 3 7", "rr 56"}},
        {"SDES: chunk 2 read whole", Truncated(sdes, 21), 0, {"dump 21", "chunk 1 1=a", "chunk 2 2=bb", "sdes 24"}},
        {"SDES: the zero byte after chunk 2's items is not captured",
         Truncated(sdes, 20),
         0,
         {"dump 20", "chunk 1 1=a", "sdes 24"}},
        {"SDES: chunk 2's text is cut", Truncated(sdes, 19), 0, {"dump 19", "chunk 1 1=a", "sdes 24"}},
        {"SDES: chunk 2's length byte is missing", Truncated(sdes, 17), 0, {"dump 17", "chunk 1 1=a", "sdes 24"}},
        {"SDES: chunk 2's type byte is missing", Truncated(sdes, 16), 0, {"dump 16", "chunk 1 1=a", "sdes 24"}},
        {"SDES: chunk 2's SSRC is cut", Truncated(sdes, 14), 0, {"dump 14", "chunk 1 1=a", "sdes 24"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Walk(c.data, c.length), c.events) << c.what;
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
