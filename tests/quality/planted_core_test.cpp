// SPDX-License-Identifier: Apache-2.0
// The planted exchange (planted_records.h) through the monitor core, as the
// poll cycle hands records to it: the figures and events it was built to give.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/tables/headless_monitor.h"
#include "quality/stream_quality.h"
#include "tests/quality/planted_records.h"

namespace kestrine {
namespace {

using namespace test::planted;

// Wraps raw RTCP bytes as a captured packet, direction 1 for sent and 0 for received. The time is
// an absolute capture time, so callers add kFirstUs to the offsets planted in the records.
void Feed(HeadlessMonitor& monitor, uint64_t timeUs, bool sent, const test::Bytes& bytes) {
    CapturedPacket record;
    record.direction = sent ? 1 : 0;
    record.length = uint32_t(bytes.size());
    record.timeUs = timeUs;
    record.data = bytes;
    monitor.core.HandleRecord(record);
}

struct PlantedTest : ::testing::Test {
    HeadlessMonitor monitor;
    // Bound to the live state inside monitor, so it also shows what later Feed calls and
    // ClearCapturedData do. It must stay declared after monitor, because members are initialised
    // in declaration order.
    const StreamQuality& q = monitor.core.quality();

    void SetUp() override {
        for (const Record& r : Records()) Feed(monitor, kFirstUs + r.timeUs, r.sent, r.bytes);
    }
};

TEST_F(PlantedTest, FiguresOfTheLatestReports) {
    EXPECT_EQ(q.ClockRate(kA1), 48000u);
    EXPECT_EQ(q.ClockRate(kA2), 90000u);
    EXPECT_EQ(q.ClockRate(kB1), 0u);
    // Without aging, 0 -> A1 is still there; the FIR's other source is a
    // stream of feedback alone.
    ASSERT_EQ(q.streamCount(), 5u);
    const QualityStream* named = q.Find(false, kOther, kB1);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->reports, 0u);
    EXPECT_EQ(named->firCount, 1u);

    const QualityStream* audio = q.Find(kA1, kB1);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->reports, 3u);
    EXPECT_FALSE(audio->latest.sent);
    EXPECT_EQ(audio->latest.fractionPercent, 0.390625);
    EXPECT_EQ(audio->latest.intervalLossPercent, 0.5);
    EXPECT_EQ(audio->latest.jitterMs, 10.0);
    EXPECT_EQ(audio->latest.rttMs, 50.0);
    // Loss 0.5 %, d = 50 / 2 + 2 * 10 = 45 ms: Id = 1.08, Ie = 47.5 / 25.6 =
    // 1.8555, R = 90.2645, MOS = 1 + 3.1593 + 90.2645 * 30.2645 * 9.7355 * 7e-6.
    EXPECT_NEAR(*audio->latest.mos, 4.3454, 1e-4);
    // The report before it, as the history keeps it.
    std::vector<HistoryPoint> history;
    q.History(*audio, history);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[1].rttMs, 60.0f);
    EXPECT_EQ(history[1].intervalLossPercent, 5.0f);
    EXPECT_EQ(history[1].jitterMs, 20.0f);
    EXPECT_EQ(audio->nackPackets, 1u);
    EXPECT_EQ(audio->nackedPackets, 9u);
    EXPECT_EQ(audio->pliCount, 1u);
    EXPECT_EQ(audio->firCount, 0u);
    EXPECT_EQ(audio->rembBitsPerSecond, 600000.0);
    // B1's extended report about it: MOS-LQ first, then MOS-CQ.
    ASSERT_TRUE(audio->xr && audio->xr->voip && audio->xr->summary);
    EXPECT_EQ(audio->xr->blocks, 2u);
    EXPECT_EQ(audio->xr->voip->mosLq, 41);
    EXPECT_EQ(audio->xr->voip->mosCq, 39);
    EXPECT_EQ(audio->xr->voip->rFactor, 82);
    EXPECT_EQ(audio->xr->voip->roundTripDelayMs, 40);
    EXPECT_EQ(audio->xr->summary->lostPackets, 17u);

    const QualityStream* video = q.Find(kA2, kB1);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->latest.jitterMs, 19.0);
    EXPECT_EQ(video->latest.intervalLossPercent, 0.0);
    EXPECT_EQ(video->latest.rttMs, std::nullopt);  // LSR 0
    EXPECT_EQ(video->latest.mos, std::nullopt);    // 90 kHz is no audio clock
    EXPECT_EQ(video->firCount, 1u);
    EXPECT_EQ(video->nackPackets, 1u);
    EXPECT_EQ(video->nackedPackets, 6u);
    EXPECT_EQ(video->pliCount, 1u);  // the PLI came before its first report, and started it

    const QualityStream* remote = q.Find(kB1, kA1);
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(remote->latest.sent);
    EXPECT_EQ(remote->latest.jitterMs, std::nullopt);
    EXPECT_EQ(remote->rembBitsPerSecond, std::nullopt);
    EXPECT_NE(q.Find(0, kA1), nullptr);
}

TEST_F(PlantedTest, EventsInTheOrderTheyHappened) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < q.events().size(); ++i) {
        const QualityEvent& e = q.events()[i];
        std::string line = std::to_string((e.timeUs - kFirstUs) / 1000) + " " + EventName(e.kind) + " ";
        AppendEventDetails(e, line);
        lines.push_back(line);
    }
    const std::vector<std::string> expected{
        "1000 stream-appeared sender 0 receiver A1A1A1A1",
        "1000 stream-appeared sender A2A2A2A2 receiver B1B1B1B1",
        "2000 clock-rate ssrc A1A1A1A1 48000 Hz",
        "2102 stream-appeared sender A1A1A1A1 receiver B1B1B1B1",
        "2500 clock-rate ssrc A2A2A2A2 90000 Hz",
        "2600 alarm-raised jitter sender A2A2A2A2 receiver B1B1B1B1 30.0 ms",
        "2600 stream-appeared sender 12345678 receiver B1B1B1B1",
        "4185 alarm-raised loss sender A1A1A1A1 receiver B1B1B1B1 5.0 %",
        "4500 cname-changed ssrc B1B1B1B1 from \"bob@remote\" to \"bob2@remote\"",
        "5000 alarm-cleared jitter sender A2A2A2A2 receiver B1B1B1B1 19.0 ms",
        "6000 stream-appeared sender B1B1B1B1 receiver A1A1A1A1",
        "6050 alarm-cleared loss sender A1A1A1A1 receiver B1B1B1B1 0.5 %",
        "65000 bye ssrc B1B1B1B1 reason \"moving on\x01\"",
        "65000 bye ssrc B2B2B2B2 reason \"moving on\x01\"",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(PlantedTest, ByeReasonsAreDecodedAndStartForgetsEverything) {
    Feed(monitor, kFirstUs + 70'000'000, false, ByeWithReason({kA1}, "\xFFok"));
    EXPECT_EQ(q.events()[q.events().size() - 1].text, "\xEF\xBF\xBDok");  // U+FFFD for the stray byte
    monitor.core.ClearCapturedData();
    EXPECT_EQ(q.streamCount() + q.sourceCount() + q.events().size(), 0u);
    // A CNAME seen again after Start is a first CNAME, not a change.
    Feed(monitor, kFirstUs + 71'000'000, false, test::Sdes({{kB1, {{1, "bob3@remote"}}}}));
    // SetUp left B1 with the CNAME bob2@remote, so an entry surviving the clear would produce a
    // cname-changed event here.
    EXPECT_EQ(q.events().size(), 0u);
}

}  // namespace
}  // namespace kestrine
