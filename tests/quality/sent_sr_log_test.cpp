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

// The LSRs of a sender's SRs rise until its clock's middle bits wrap: the
// answers for LSRs past either end of the log, and for the newest SR, are the
// walk's before, across and after the wrap.
TEST(SentSrLog, AnswersAsTheWalkAcrossTheMiddleBitsWrapping) {
    SentSrLog log;
    log.Add(0xFFFFFF00, 9 * kSecond);
    log.Add(0xFFFFFF00, 10 * kSecond);  // an LSR twice: newest first
    log.Add(0xFFFFFFF0, 15 * kSecond);
    const uint64_t reportUs = 100 * kSecond;
    struct Case {
        uint32_t lsr;
        std::optional<uint64_t> sr;
    };
    const Case rising[] = {{0xFFFFFFF0, 15 * kSecond}, {0xFFFFFF00, 10 * kSecond}, {0xFFFFFF80, std::nullopt},
                           {0xFFFFFFFF, std::nullopt}, {0x00000005, std::nullopt}};
    for (const Case& c : rising) EXPECT_EQ(log.Find(c.lsr, reportUs), c.sr) << std::hex << c.lsr;
    EXPECT_EQ(log.Find(0xFFFFFF00, 9 * kSecond + 1), 9 * kSecond);

    log.Add(0x00000010, 20 * kSecond);  // the wrap
    log.Add(0x00000020, 25 * kSecond);
    const Case across[] = {{0xFFFFFF00, 10 * kSecond}, {0xFFFFFFF0, 15 * kSecond}, {0x00000010, 20 * kSecond},
                           {0x00000020, 25 * kSecond}, {0x00000018, std::nullopt}, {0x00000005, std::nullopt},
                           {0xFFFFFFFF, std::nullopt}};
    for (const Case& c : across) EXPECT_EQ(log.Find(c.lsr, reportUs), c.sr) << std::hex << c.lsr;

    log.Prune(16 * kSecond + kRttMatchWindowUs);  // the SRs before the wrap go
    const uint64_t laterUs = 20 * kSecond + kRttMatchWindowUs;
    const Case after[] = {{0xFFFFFFF0, std::nullopt}, {0x00000010, 20 * kSecond}, {0x00000020, 25 * kSecond},
                          {0x00000030, std::nullopt}, {0x00000008, std::nullopt}};
    for (const Case& c : after) EXPECT_EQ(log.Find(c.lsr, laterUs), c.sr) << std::hex << c.lsr;
    // The newest SR captured after the report leaves the older ones to the walk.
    log.Add(0x00000010, laterUs);
    EXPECT_EQ(log.Find(0x00000010, laterUs - kSecond), 20 * kSecond);
}

}  // namespace
}  // namespace kestrine
