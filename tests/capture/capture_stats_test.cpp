// SPDX-License-Identifier: Apache-2.0
#include "capture/capture_stats.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrine {
namespace {

// Checks the 32-byte form of the capture counts in both directions: bytes set by hand must decode
// to the expected numbers, and encoded counts must decode to themselves. A reply of another length
// must be refused.
TEST(CaptureStats, FourLittleEndianCountsInTheirOrder) {
    std::vector<uint8_t> reply(kCaptureStatsSize, 0);
    reply[0] = 1;          // captured
    reply[8] = 2;          // queued
    reply[16 + 1] = 3;     // dropped: 3 << 8
    reply[24 + 7] = 0x80;  // kernel dropped: the top bit
    CaptureStats stats;
    ASSERT_TRUE(DecodeCaptureStats(reply, stats));
    EXPECT_EQ(stats, (CaptureStats{1, 2, 0x300, 0x8000000000000000ull}));

    const CaptureStats big{UINT64_MAX, 1ull << 40, 12345, 0};
    uint8_t encoded[kCaptureStatsSize];
    EncodeCaptureStats(big, encoded);
    ASSERT_TRUE(DecodeCaptureStats(encoded, stats));
    EXPECT_EQ(stats, big);
}

// The sizes include one byte too few and one too many; a refused reply must leave the caller's
// counts untouched, not half filled.
TEST(CaptureStats, AReplyOfAnotherSizeIsNotTheCounts) {
    const CaptureStats before{4, 4, 4, 4};
    for (size_t size : {size_t(0), size_t(8), kCaptureStatsSize - 1, kCaptureStatsSize + 1}) {
        CaptureStats stats = before;
        EXPECT_FALSE(DecodeCaptureStats(std::vector<uint8_t>(size, 0xFF), stats)) << size;
        EXPECT_EQ(stats, before) << "left as it was, " << size;
    }
}

}  // namespace
}  // namespace kestrine
