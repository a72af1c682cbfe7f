// SPDX-License-Identifier: Apache-2.0
#include "quality/quality_formulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace kestrine {
namespace {

// Multiples of 100 / 256 are exact in binary, so plain equality holds. The largest 8-bit value,
// 255, stays below 100 %.
TEST(QualityFormulas, FractionIsAShareOf256) {
    EXPECT_EQ(FractionPercent(0), 0.0);
    EXPECT_EQ(FractionPercent(1), 0.390625);
    EXPECT_EQ(FractionPercent(64), 25.0);
    EXPECT_EQ(FractionPercent(255), 99.609375);
}

TEST(QualityFormulas, IntervalLoss) {
    struct Case {
        const char* what;
        uint32_t highestBefore;
        int32_t lostBefore;
        uint32_t highest;
        int32_t lost;
        // Empty means that no share can be given, which is distinct from a measured 0.0.
        std::optional<double> expected;
    };
    // The share is the growth in lost over the growth in highest: 0x10010 - 0xFFF0 = 32 expected
    // and 10 - 2 = 8 lost give 25 %. Modulo 2^32 the step from 70000 back to 100 is 4294897396,
    // past 2^31, so it falls under the same limit as the forward jump.
    const Case cases[] = {
        {"5 of 100 lost", 1000, 10, 1100, 15, 5.0},
        {"the 16-bit sequence wraps inside the extended number: 8 of 32", 0xFFF0, 2, 0x10010, 10, 25.0},
        {"from the 'none lost' of -1 to 3: 4 of 50", 500, -1, 550, 3, 8.0},
        {"duplicates shrink the count: none lost", 1000, 10, 1100, 8, 0.0},
        {"more lost than expected is capped", 1000, 0, 1010, 50, 100.0},
        {"the same report again: nothing expected", 1000, 10, 1000, 10, std::nullopt},
        {"the sequence went back (a restart)", 70000, 5, 100, 0, std::nullopt},
        {"a jump of 2^31 is a reset", 0, 0, 0x80000000u, 0, std::nullopt},
        {"a jump just under 2^31 still counts", 0, 0, 0x7FFFFFFFu, 0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntervalLossPercent(c.highestBefore, c.lostBefore, c.highest, c.lost), c.expected) << c.what;
}

TEST(QualityFormulas, ClockRateSnapsToTheMainRatesFromAfarAndTheOthersFromNear) {
    struct Case {
        double measured;
        std::optional<uint32_t> expected;
    };
    const Case cases[] = {
        {48000, 48000},
        {6900, 8000},  // a relay's PCMA leg under loss
        {7450, 8000},
        {8000 * 0.85, 8000},  // 15 % under: the edge counts
        {6799, std::nullopt},
        {41700, 48000},  // a softphone whose sends fail
        {44200, 48000},
        {44100, 48000},  // within 15 % of 48000, which is taken first
        {90000 * 1.15, 90000},
        {103501, std::nullopt},
        {11025, 11025},  // 38 % from 8000: one of the others, from near
        {11300, 11025},  // the nearer of 11025 and 12000
        {11600, 12000},  // 5.2 % over 11025: only 12000 is near enough
        {12000, 12000},
        {12700, std::nullopt},  // 5.8 % over 12000
        {23000, 22050},         // 950 from 22050, 1000 from 24000
        {32000, 32000},
        {66000, std::nullopt},  // 37 % over 48000, 27 % under 90000
        {0, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SnapClockRate(c.measured), c.expected) << c.measured;
}

TEST(QualityFormulas, JitterAndRoundTripInMilliseconds) {
    EXPECT_EQ(JitterMs(480, 48000), 10.0);
    EXPECT_EQ(JitterMs(4500, 90000), 50.0);
    // An SR captured at 10 s, the report naming it at 10.62 s, held 0.5 s
    // (DLSR 32768/65536): 620 - 500 = 120 ms.
    EXPECT_EQ(RoundTripMs(10'000'000, 10'620'000, 32768), 120.0);
    EXPECT_EQ(RoundTripMs(10'000'000, 10'500'000, 32768), 0.0);
    EXPECT_EQ(RoundTripMs(10'000'000, 10'400'000, 32768), std::nullopt);  // -100 ms: clocks out of step
    // A DLSR rounded up to whole milliseconds on a fast link: -0.23 ms is 0;
    // -1 ms still is, anything below it is unknown.
    EXPECT_EQ(RoundTripMs(10'000'000, 10'000'770, 65), 0.0);  // 0.77 - 0.9918 ms
    EXPECT_EQ(RoundTripMs(10'000'000, 10'499'000, 32768), 0.0);
    EXPECT_EQ(RoundTripMs(10'000'000, 10'498'999, 32768), std::nullopt);
}

TEST(QualityFormulas, EModelAtKnownPoints) {
    // Ie = 95 p / (p + 25.1); Id = 0.024 d, plus 0.11 (d - 177.3) above 177.3.
    // At d = 400: Id = 9.6 + 0.11 * 222.7 = 34.097.
    // MOS = 1 + 0.035 R + R (R - 60)(100 - R) 7e-6.
    struct Case {
        double loss, delay, rating, mos;
    };
    // Each loss is tried at no delay and at 400 ms, where the steeper part above 177.3 ms applies;
    // the loss and delay impairments are subtracted independently from 93.2.
    const Case cases[] = {
        {0, 0, 93.2, 4.4093},        // 1 + 3.262 + 93.2 * 33.2 * 6.8 * 7e-6
        {1, 0, 89.5602, 4.3281},     // Ie = 95 / 26.1 = 3.6398
        {5, 0, 77.4193, 3.9228},     // Ie = 475 / 30.1 = 15.7807
        {20, 0, 51.0714, 2.6313},    // Ie = 1900 / 45.1 = 42.1286
        {0, 400, 59.103, 3.0534},    // 93.2 - 34.097
        {1, 400, 55.4632, 2.8628},   // 59.103 - 3.6398
        {5, 400, 43.3223, 2.2296},   // 59.103 - 15.7807
        {20, 400, 16.9744, 1.1696},  // 59.103 - 42.1286
    };
    for (const Case& c : cases) {
        const double rating = EModelRating(c.loss, c.delay);
        EXPECT_NEAR(rating, c.rating, 5e-5) << c.loss << " % at " << c.delay << " ms";
        // The unrounded rating goes in, so the table's four decimals are not rounded twice; 5e-5
        // is half a unit of the last one.
        EXPECT_NEAR(MosFromRating(rating), c.mos, 5e-5) << c.loss << " % at " << c.delay << " ms";
    }
    // Outside 0 to 100 the result is held at the end values. The cubic alone would give about
    // 1.031 for -3 and 4.503 for 100.5.
    EXPECT_EQ(MosFromRating(-3), 1.0);
    EXPECT_EQ(MosFromRating(100.5), 4.5);
    // The delay is half the round trip plus twice the jitter: 100 / 2 + 2 * 20 = 90 ms.
    EXPECT_DOUBLE_EQ(EstimateMos(5, 100.0, 20), MosFromRating(EModelRating(5, 90)));
    // Without a round trip only the jitter part is left, 2 * 20 = 40 ms, so an estimate still
    // comes out.
    EXPECT_DOUBLE_EQ(EstimateMos(5, std::nullopt, 20), MosFromRating(EModelRating(5, 40)));
}

}  // namespace
}  // namespace kestrine
