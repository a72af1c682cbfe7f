// SPDX-License-Identifier: Apache-2.0
// The history log gives each stream back its own points, in order, however
// the streams' reports interleave; it lets whole blocks go once they are past
// the span or the cap, and a stream whose older points went reads what is left.
#include "quality/history_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrine {
namespace {

constexpr uint64_t kSecond = 1'000'000;
constexpr size_t kBlock = HistoryLog::kBlockPoints;

HistoryPoint At(uint64_t timeUs, uint8_t fraction = 0) {
    HistoryPoint p;
    p.timeUs = timeUs;
    p.fractionLost = fraction;
    return p;
}

std::vector<uint64_t> Times(const HistoryLog& log, uint64_t newest, uint64_t sinceUs = 0, size_t bound = 1 << 20) {
    std::vector<HistoryPoint> points;
    log.Collect(newest, sinceUs, bound, points);
    std::vector<uint64_t> times;
    for (const HistoryPoint& p : points) times.push_back(p.timeUs);
    return times;
}

TEST(HistoryLog, EachStreamReadsItsOwnPointsOldestFirst) {
    HistoryLog log(600 * kSecond, 1 << 20);
    // Three streams, the third reporting one time in three, across block ends.
    uint64_t newest[3] = {HistoryLog::kNone, HistoryLog::kNone, HistoryLog::kNone};
    std::vector<uint64_t> want[3];
    for (uint64_t i = 0; i < 3 * kBlock; ++i) {
        const size_t stream = i % 3 == 2 && (i / 3) % 3 != 0 ? i % 2 : i % 3;
        newest[stream] = log.Append(At(i), newest[stream]);
        want[stream].push_back(i);
    }
    for (size_t s = 0; s < 3; ++s) EXPECT_EQ(Times(log, newest[s]), want[s]) << "stream " << s;
    EXPECT_EQ(log.size(), 3 * kBlock);
    EXPECT_EQ(log.blockCount(), 3u);

    // The bound keeps the newest; the time keeps those since it.
    EXPECT_EQ(Times(log, newest[0], 0, 2), std::vector<uint64_t>(want[0].end() - 2, want[0].end()));
    EXPECT_EQ(Times(log, newest[0], want[0].back()), std::vector<uint64_t>{want[0].back()});
    EXPECT_TRUE(Times(log, HistoryLog::kNone).empty());
}

TEST(HistoryLog, OldBlocksGoAndTheMemoryWithThem) {
    HistoryLog log(600 * kSecond, 1 << 20);
    // One stream every 10 ms over two blocks, then a point past the span of the first.
    constexpr uint64_t kStep = 10'000;
    uint64_t newest = HistoryLog::kNone;
    for (uint64_t i = 0; i < 2 * kBlock; ++i) newest = log.Append(At(i * kStep), newest);
    const uint64_t lastOfOld = newest;
    ASSERT_EQ(log.blockCount(), 2u);
    newest = log.Append(At((kBlock - 1) * kStep + 600 * kSecond + 1), newest);
    EXPECT_EQ(log.blockCount(), 2u);
    EXPECT_EQ(log.size(), kBlock + 1);
    EXPECT_FALSE(log.Holds(0));
    EXPECT_TRUE(log.Holds(lastOfOld));
    // The stream reads what is left, back to the front of the log.
    EXPECT_EQ(Times(log, newest).size(), kBlock + 1);

    // Past the span of everything: only the block being written stays.
    for (uint64_t i = 1; i < kBlock; ++i) newest = log.Append(At(100'000 * kSecond + i), newest);
    EXPECT_EQ(log.blockCount(), 1u);
    EXPECT_FALSE(log.Holds(lastOfOld));
    EXPECT_EQ(Times(log, newest).size(), kBlock);  // back to the block's first point, however old
    EXPECT_EQ(Times(log, newest, 100'000 * kSecond).size(), kBlock - 1);
}

TEST(HistoryLog, ACaptureTimeFarAheadHoldsNoBlockBack) {
    // One point a day ahead (a bad capture time), then a second apart: the
    // blocks behind it still go ten minutes after their last point.
    HistoryLog log(600 * kSecond, 1 << 20);
    uint64_t newest = log.Append(At(86'400 * kSecond), HistoryLog::kNone);
    for (uint64_t i = 1; i < 3 * kBlock; ++i) newest = log.Append(At(i * kSecond), newest);
    EXPECT_EQ(log.blockCount(), 1u);
    EXPECT_EQ(log.size(), kBlock);
}

TEST(HistoryLog, TheCapLetsTheOldestGoAndClearForgetsEverything) {
    HistoryLog log(600 * kSecond, 2 * kBlock);
    uint64_t newest = HistoryLog::kNone;
    for (uint64_t i = 0; i < 5 * kBlock; ++i) newest = log.Append(At(i), newest);
    EXPECT_EQ(log.blockCount(), 2u);
    EXPECT_EQ(Times(log, newest).size(), 2 * kBlock);
    EXPECT_EQ(Times(log, newest).front(), 3 * kBlock);

    log.Clear();
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(log.blockCount(), 0u);
    // A number handed out before Clear never names a point made after it.
    const uint64_t stale = newest;
    for (uint64_t i = 0; i < 3 * kBlock; ++i) newest = log.Append(At(i), newest);
    EXPECT_FALSE(log.Holds(stale));
    EXPECT_TRUE(Times(log, stale).empty());
    EXPECT_EQ(Times(log, newest).size(), 2 * kBlock);
}

}  // namespace
}  // namespace kestrine
