// SPDX-License-Identifier: Apache-2.0
// The walk's calls for the quality figures: where they come among the table
// calls, and what they carry.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rtcp/rtcp_walk.h"
#include "tests/support/rtcp_builder.h"

namespace kestrine {
namespace {

using namespace test;

// Upper-case digits without prefix or padding, as the expected strings spell them. 64 bits take at
// most 16 digits, which fit the buffer with the closing zero.
std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
    return text;
}

// Writes down the quality calls, and the table calls they must fit between.
struct QualitySink : RtcpSink {
    // One list for all the calls, so that comparing it checks their order as well as their
    // contents.
    std::vector<std::string> events;

    void DumpPacket(std::span<const uint8_t>) override {}
    void CountPacket(bool, RtcpKind kind, uint32_t size) override {
        static const char* const names[] = {"bad", "sr", "rr", "sdes", "bye"};
        events.push_back(std::string(names[int(kind)]) + " " + std::to_string(size));
    }
    void AddRtpSums(bool, uint32_t ssrc, uint32_t, uint32_t) override { events.push_back("rtp " + Hex(ssrc)); }
    void UpdateReportBlockRow(uint32_t first, uint32_t second, int32_t, int32_t, uint32_t, bool) override {
        events.push_back("rb " + Hex(first) + " " + Hex(second));
    }
    void UpdateSdesChunk(const SdesChunk&) override {}
    void SenderInfo(bool sent, uint32_t ssrc, uint64_t ntp, uint32_t rtp) override {
        events.push_back(std::string(sent ? "sent " : "") + "info " + Hex(ssrc) + " " + Hex(ntp) + " " + Hex(rtp));
    }
    void ReportBlockDetail(bool, uint32_t reporter, const ReportBlock& b) override {
        events.push_back("detail " + Hex(b.ssrc) + " " + Hex(reporter) + " " + std::to_string(b.fractionLost) + " " +
                         std::to_string(b.cumulativeLost) + " " + Hex(b.extendedHighest) + " " + Hex(b.jitter) + " " +
                         Hex(b.lsr) + " " + Hex(b.dlsr));
    }
    void Feedback(bool, std::span<const uint8_t> bytes) override {
        events.push_back("feedback " + std::to_string(bytes.size()));
    }
    void ExtendedReportPacket(bool, std::span<const uint8_t> bytes) override {
        events.push_back("xr " + std::to_string(bytes.size()));
    }
    void Bye(bool, const ByeContents& bye) override {
        std::string line = "goodbye";
        for (size_t i = 0; i < bye.ssrcCount; ++i) line += " " + Hex(bye.ssrcs[i]);
        line += " '" + std::string(bye.reason.begin(), bye.reason.end()) + "'";
        events.push_back(line);
    }
};

// `fciBytes` must be a multiple of 4 for the length field to match. The packet takes 12 bytes plus
// these: Psfb(15, 12) is 24 bytes long.
Bytes Psfb(uint8_t fmt, size_t fciBytes) {
    Bytes b = Header(fmt, 206, 8 + fciBytes);
    Put32(b, 0xB);
    Put32(b, 0xA);
    b.resize(b.size() + fciBytes, 0);
    return b;
}

// The reason's length byte is written even for an empty reason, unlike in Bye(), which ends after
// the SSRC. `ssrcs` can hold at most 31 entries and `reason` 255 bytes, the limits of their count
// fields.
Bytes ByeOf(std::vector<uint32_t> ssrcs, const std::string& reason) {
    Bytes body;
    for (const uint32_t s : ssrcs) Put32(body, s);
    body.push_back(uint8_t(reason.size()));
    body.insert(body.end(), reason.begin(), reason.end());
    while (body.size() % 4) body.push_back(0);
    // The header comes last because its length field needs the padded size. Two SSRCs and "gone"
    // make 8 + 1 + 4 = 13 bytes, padded to 16, so the packet has 20.
    Bytes b = Header(uint8_t(ssrcs.size()), 203, body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TEST(WalkQualityCalls, WhatTheyCarryAndWhenTheyCome) {
    struct Case {
        const char* what;
        Bytes data;
        uint32_t length;  // 0: data.size()
        std::vector<std::string> events;
    };
    // rtcp_builder's blocks carry highest 11111111, LSR 22222222, DLSR 33333333.
    const Case cases[] = {
        {"SR: its sender info before its blocks, each block's detail after its row",
         Sr(5, 1, 2, {{0xA, 10, 0xFFFFFD, 7}, {0xC, 0, 1, 2}}),
         0,
         {"rtp 5", "info 5 AAAAAAAABBBBBBBB CCCCCCCC", "sr 76", "rb A 5",
          "detail A 5 10 -3 11111111 7 22222222 33333333", "rb C 5", "detail C 5 0 1 11111111 2 22222222 33333333"}},
        {"SR without blocks: the info, no detail",
         Sr(5, 1, 2),
         0,
         {"rtp 5", "info 5 AAAAAAAABBBBBBBB CCCCCCCC", "sr 28", "rb 5 0"}},
        {"RR: a detail per block",
         Rr(0xB, {{0xA, 1, 2, 3}}),
         0,
         {"rb A B", "detail A B 1 2 11111111 3 22222222 33333333", "rr 32"}},
        {"a malformed SR gives nothing", WithLengthField(Sr(5, 1, 2, {{0xA, 1, 2, 3}}), 6), 0, {"bad 28"}},
        {"feedback, whole: its own size, not the record's",
         Cat({Psfb(1, 0), Rr(0xB), Header(1, 205, 12), Bytes(12, 0)}),
         0,
         {"feedback 12", "rr 8", "feedback 16"}},
        {"feedback cut short by the capture is not handed on",
         Cat({Rr(0xB), Truncated(Psfb(15, 12), 20)}),
         32,
         {"rr 8"}},
        {"XR, whole: its own size; cut short by the capture, not handed on",
         Cat({Rr(0xB), Header(0, 207, 12), Bytes(12, 0), Truncated(Cat({Header(0, 207, 12), Bytes(12, 0)}), 8)}),
         40,
         {"rr 8", "xr 16"}},
        {"BYE: its SSRCs and reason", ByeOf({9, 0xFFFFFFFF}, "gone"), 0, {"bye 20", "goodbye 9 FFFFFFFF 'gone'"}},
        {"BYE without a reason", Bye(9), 0, {"bye 8", "goodbye 9 ''"}},
        {"BYE whose reason was not captured whole: the SSRCs only",
         Truncated(ByeOf({9}, "gone"), 10),
         16,
         {"bye 16", "goodbye 9 ''"}},
        {"BYE whose second SSRC was not captured", Truncated(ByeOf({9, 7}, ""), 10), 16, {"bye 16", "goodbye 9 ''"}},
    };
    for (const Case& c : cases) {
        QualitySink sink;
        WalkRtcpRecord(c.data, c.length ? c.length : uint32_t(c.data.size()), true, sink);
        // The SR cases were walked as sent: their info says so.
        std::vector<std::string> events;
        for (std::string e : sink.events) events.push_back(e.rfind("sent ", 0) == 0 ? e.substr(5) : e);
        EXPECT_EQ(events, c.events) << c.what;
    }
}

TEST(WalkQualityCalls, SenderInfoOnlyWhenCapturedWhole) {
    // The SR's sender info ends 4 bytes past the captured data: no info, as
    // no RTP sums; block 0 still reads from the zero-filled work copy.
    const Bytes data = Truncated(Sr(5, 1, 2, {{0xA, 1, 2, 3}}), 24);
    QualitySink sink;
    WalkRtcpRecord(data, 52, false, sink);
    // "sr 52" is the size from the length field. The block's SSRC reads as 0, but the reporter 5
    // was captured, so both block lines name it.
    const std::vector<std::string> expected{"sr 52", "rb 0 5", "detail 0 5 0 0 0 0 0 0"};
    EXPECT_EQ(sink.events, expected);
}

}  // namespace
}  // namespace kestrine
