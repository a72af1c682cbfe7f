// SPDX-License-Identifier: Apache-2.0
// The sent SR log answers as a walk over every SR newest first would: the
// latest SR with the LSR inside the window before the report, whatever
// other SRs share its LSR, and nothing once the SR is pruned or pushed out.
#include "quality/sent_sr_log.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestrine {
namespace {

constexpr uint64_t kSecond = 1'000'000;

TEST(SentSrLog, FindsTheLatestMatchingSrInTheWindow) {
    SentSrLog log;
    log.Add(7, 10 * kSecond);
    log.Add(9, 11 * kSecond);
    log.Add(7, 20 * kSecond);  // same LSR again: newest first
    log.Add(7, 40 * kSecond);  // captured after the reports below: never theirs
    struct Case {
        uint32_t lsr;
        uint64_t reportUs;
        std::optional<uint64_t> sr;
    };
    const Case cases[] = {
        {7, 30 * kSecond, 20 * kSecond},
        {7, 15 * kSecond, 10 * kSecond},
        {9, 30 * kSecond, 11 * kSecond},
        {8, 30 * kSecond, std::nullopt},
        {7, 5 * kSecond, std::nullopt},                           // before every SR
        {9, 11 * kSecond + kRttMatchWindowUs + 1, std::nullopt},  // past the window
        {7, 20 * kSecond + kRttMatchWindowUs + 1, 40 * kSecond},  // the older one out of reach
    };
    for (const Case& c : cases) EXPECT_EQ(log.Find(c.lsr, c.reportUs), c.sr) << c.lsr << " at " << c.reportUs;
}

TEST(SentSrLog, ForgetsWhatIsPrunedOrPushedOut) {
    SentSrLog log;
    log.Add(1, 0);
    log.Add(2, kSecond);
    log.Prune(kRttMatchWindowUs + kSecond / 2);  // the first goes
    EXPECT_EQ(log.Find(1, kSecond), std::nullopt);
    EXPECT_EQ(log.Find(2, kSecond), kSecond);

    // Past its bound the oldest SRs go first, their LSRs with them.
    SentSrLog full;
    for (uint32_t i = 0; i < SentSrLog::kBound + 2; ++i) full.Add(i % (SentSrLog::kBound + 1), 10 * kSecond + i);
    const uint64_t reportUs = 20 * kSecond;
    EXPECT_EQ(full.Find(0, reportUs), 10 * kSecond + SentSrLog::kBound + 1);  // the second SR with LSR 0
    EXPECT_EQ(full.Find(1, reportUs), std::nullopt);                          // pushed out, not taken again
    EXPECT_EQ(full.Find(2, reportUs), 10 * kSecond + 2);
    EXPECT_EQ(full.oldestUs(), 10 * kSecond + 2);
}

}  // namespace
}  // namespace kestrine
