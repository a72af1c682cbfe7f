// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_feedback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/rtcp_builder.h"

namespace kestrine {
namespace {

using namespace test;

// Unlike a fixed-type builder, this takes the packet type too, so the same FCI can be sent as 205
// (RTPFB) or 206 (PSFB) to show that a reader checks it.
Bytes Feedback(uint8_t fmt, uint8_t type, uint32_t sender, uint32_t media, const Bytes& fci) {
    Bytes b = Header(fmt, type, 8 + fci.size());
    Put32(b, sender);
    Put32(b, media);
    b.insert(b.end(), fci.begin(), fci.end());
    return b;
}

// The second word packs 8 bits of count, 6 of exponent and 18 of mantissa. Nothing is masked, so a
// mantissa of 2^18 or more would spill into the exponent. The count is given apart from the list
// so that a case can make the two disagree.
Bytes RembFci(uint8_t count, uint8_t exponent, uint32_t mantissa, const std::vector<uint32_t>& ssrcs) {
    Bytes fci{'R', 'E', 'M', 'B'};
    Put32(fci, uint32_t(count) << 24 | uint32_t(exponent) << 18 | mantissa);
    for (const uint32_t ssrc : ssrcs) Put32(fci, ssrc);
    return fci;
}

TEST(RtcpFeedback, CommonHeaderWithinItsOwnSize) {
    FeedbackPacket p;
    const Bytes nack = Feedback(1, 205, 0xB, 0xA, Bytes(12, 0));
    ASSERT_TRUE(ReadFeedbackPacket(nack, p));
    EXPECT_EQ(p.type, 205);
    EXPECT_EQ(p.fmt, 1);
    EXPECT_EQ(p.sender, 0xBu);
    EXPECT_EQ(p.media, 0xAu);
    EXPECT_EQ(NackedPackets(p), 3u);  // three items asking for their PID alone
    // The bytes after the packet's own size are not its FCI.
    ASSERT_TRUE(ReadFeedbackPacket(Cat({nack, Bye(9)}), p));
    // The joined bytes were a temporary and are gone by now, so only the view's size may be looked
    // at here, not its contents.
    EXPECT_EQ(p.fci.size(), 12u);
    EXPECT_FALSE(ReadFeedbackPacket(Truncated(nack, 20), p));                    // its length runs past the bytes
    EXPECT_FALSE(ReadFeedbackPacket(Cat({Header(1, 206, 4), Bytes(4, 0)}), p));  // 8 bytes: no media SSRC
}

// Each item asks for its PID and for the packets its bitmask's set bits name.
TEST(RtcpFeedback, NackAsksForEachPidAndTheBitsOfItsMask) {
    Bytes fci;
    Put32(fci, 100u << 16 | 0x0000);  // 100
    Put32(fci, 200u << 16 | 0x8001);  // 200, 201 and 216
    Put32(fci, 300u << 16 | 0xFFFF);  // 300 to 316
    const Bytes nack = Feedback(1, 205, 0xB, 0xA, fci);
    FeedbackPacket p;
    ASSERT_TRUE(ReadFeedbackPacket(nack, p));
    // Bit 0 of the mask stands for PID + 1 and bit 15 for PID + 16, hence 201 and 216 for 0x8001.
    // The PID itself is always counted, even with an empty mask.
    EXPECT_EQ(NackedPackets(p), 1u + 3u + 17u);
}

TEST(RtcpFeedback, FirNeedsWholeEntries) {
    FeedbackPacket p;
    SsrcList named;
    Bytes fci;
    Put32(fci, 0xA);
    Put32(fci, 0x01000000);
    Put32(fci, 0xC);
    Put32(fci, 0x02000000);
    // The packet views its bytes, so they must outlive it.
    const Bytes whole = Feedback(4, 206, 0xB, 0, fci);
    ASSERT_TRUE(ReadFeedbackPacket(whole, p));
    ASSERT_TRUE(ReadFirSsrcs(p, named));
    uint32_t ssrc = 0;
    // Entries are 8 bytes: an SSRC, then a word led by the command's sequence number. Reading the
    // second entry shows that this word is stepped over; a step of 4 bytes would yield 0x01000000.
    EXPECT_TRUE(named.Read(1, ssrc));
    EXPECT_EQ(ssrc, 0xCu);
    EXPECT_FALSE(named.Read(2, ssrc));
    // One and a half entries: the whole list is refused, although the first entry is complete.
    fci.resize(12);
    const Bytes cut = Feedback(4, 206, 0xB, 0, fci);
    ASSERT_TRUE(ReadFeedbackPacket(cut, p));
    EXPECT_FALSE(ReadFirSsrcs(p, named));
}

TEST(RtcpFeedback, Remb) {
    struct Case {
        const char* what;
        Bytes packet;
        bool ok;
        double bitsPerSecond;
        size_t ssrcs;
    };
    Bytes otherId = RembFci(1, 0, 1, {0xA});
    // Changes one letter's case and nothing else, so only the identifier can be the reason for the
    // refusal.
    otherId[0] = 'r';
    const Case cases[] = {
        {"two SSRCs, 150000 * 2^2", Feedback(15, 206, 0xB, 0, RembFci(2, 2, 150000, {0xA, 0xC})), true, 600000, 2},
        {"the largest: (2^18 - 1) * 2^63, exact in a double", Feedback(15, 206, 0xB, 0, RembFci(0, 63, 0x3FFFF, {})),
         true, std::ldexp(262143.0, 63), 0},
        {"says two SSRCs, holds one", Feedback(15, 206, 0xB, 0, RembFci(2, 0, 1, {0xA})), false, 0, 0},
        {"another identifier", Feedback(15, 206, 0xB, 0, otherId), false, 0, 0},
        {"16 bytes: no bitrate", Feedback(15, 206, 0xB, 0, Bytes{'R', 'E', 'M', 'B'}), false, 0, 0},
        {"FMT 4 is no REMB", Feedback(4, 206, 0xB, 0, RembFci(1, 0, 1, {0xA})), false, 0, 0},
        {"an RTPFB is no REMB", Feedback(15, 205, 0xB, 0, RembFci(1, 0, 1, {0xA})), false, 0, 0},
    };
    for (const Case& c : cases) {
        FeedbackPacket p;
        Remb remb;
        ASSERT_TRUE(ReadFeedbackPacket(c.packet, p)) << c.what;
        EXPECT_EQ(ReadRemb(p, remb), c.ok) << c.what;
        if (!c.ok) continue;
        // Exact comparison of doubles holds here, as an 18-bit mantissa times a power of two fits
        // a double without rounding.
        EXPECT_EQ(remb.bitsPerSecond, c.bitsPerSecond) << c.what;
        EXPECT_EQ(remb.ssrcs.count, c.ssrcs) << c.what;
    }
}

}  // namespace
}  // namespace kestrine
