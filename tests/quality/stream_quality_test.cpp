// SPDX-License-Identifier: Apache-2.0
#include "quality/stream_quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "monitor/streams.h"
#include "quality/quality_formulas.h"
#include "tests/quality/planted_records.h"

namespace kestrine {
namespace {

using namespace test::planted;

constexpr uint64_t kT0 = 1'700'000'000'000'000;
constexpr uint64_t kSecond = 1'000'000;
constexpr uint64_t kNtpSecond = uint64_t(1) << 32;
constexpr uint32_t kX = 0x1000;
constexpr uint32_t kR = 0x2000;

ReportBlock Block(uint32_t ssrc, uint32_t highest, int32_t lost, uint32_t jitter = 0, uint32_t lsr = 0,
                  uint32_t dlsr = 0, int32_t fraction = 0) {
    ReportBlock b;
    b.ssrc = ssrc;
    b.fractionLost = fraction;
    b.cumulativeLost = lost;
    b.extendedHighest = highest;
    b.jitter = jitter;
    b.lsr = lsr;
    b.dlsr = dlsr;
    return b;
}

std::vector<std::string> EventNames(const StreamQuality& q) {
    std::vector<std::string> names;
    for (size_t i = 0; i < q.events().size(); ++i) {
        std::string line = EventName(q.events()[i].kind);
        line += ' ';
        AppendEventDetails(q.events()[i], line);
        names.push_back(line);
    }
    return names;
}

// A report block about x from r as the walk hands it over: its row, then
// its fields.
void Report(Streams& streams, uint64_t cycle, bool sent, uint32_t x, uint32_t r, const ReportBlock& b) {
    static const SourceTable kNoSources;
    ReportBlock block = b;
    block.ssrc = x;
    streams.UpdateRow(sent, x, r, block.fractionLost, block.cumulativeLost, block.jitter, kNoSources, cycle);
    streams.AddReportBlock(sent, r, block);
}

// The figures as the monitor keeps them: beside each direction's rows.
struct StreamQualityTest : ::testing::Test {
    Streams streams;
    StreamQuality& q = streams.quality();
    uint64_t cycle = 0;
    bool lastSent = false;  // the direction of the latest Report, which Stream() finds

    void SetUp() override { streams.KeepFigures(true); }
    void At(uint64_t us) { q.BeginRecord(kT0 + us); }
    void Report(bool sent, uint32_t x, uint32_t r, const ReportBlock& b) {
        kestrine::Report(streams, cycle, sent, x, r, b);
        lastSent = sent;
    }
    void Feedback(const test::Bytes& packet, bool sent = true) { streams.AddFeedback(sent, packet); }
    void Age() { streams.Age(++cycle); }
    // An SR of `ssrc` at NTP time `ntpUs` microseconds after an arbitrary base.
    void Sr(bool sent, uint32_t ssrc, uint64_t ntpUs, uint32_t rtp) { q.AddSenderInfo(sent, ssrc, Ntp(ntpUs), rtp); }
    const QualityStream& Stream(uint32_t x = kX, uint32_t r = kR) {
        const QualityStream* s = q.Find(lastSent, x, r);
        EXPECT_NE(s, nullptr);
        static const QualityStream kNone;
        return s ? *s : kNone;
    }
    std::vector<HistoryPoint> History(const QualityStream& s) {
        std::vector<HistoryPoint> points;
        q.History(s, points);
        return points;
    }
};

// A relay sends on what it receives: the pair's reports each way are two
// streams, each with its loss over the interval between its own reports.
TEST_F(StreamQualityTest, OneStreamForEachDirectionOfItsReports) {
    At(0);
    Report(true, kX, kR, Block(0, 1000, 10));
    EXPECT_EQ(Stream().latest.intervalLossPercent, std::nullopt);  // no report before it
    At(kSecond);
    Report(false, kX, kR, Block(0, 1100, 15));
    At(2 * kSecond);
    Report(true, kX, kR, Block(0, 1100, 20));
    Report(true, 0xFFFFFFFF, kR, Block(0, 1, 0));  // FFFFFFFF is 0, as in the tables
    EXPECT_EQ(q.streamCount(), 3u);
    const QualityStream* sent = q.Find(true, kX, kR);
    const QualityStream* received = q.Find(false, kX, kR);
    ASSERT_TRUE(sent && received);
    EXPECT_EQ(sent->reports, 2u);
    EXPECT_TRUE(sent->latest.sent);
    EXPECT_EQ(sent->latest.intervalLossPercent, 10.0);
    EXPECT_EQ(sent->previousBlock.extendedHighest, 1000u);
    EXPECT_EQ(sent->previousBlock.cumulativeLost, 10);
    EXPECT_EQ(History(*sent).size(), 2u);
    EXPECT_EQ(received->reports, 1u);
    EXPECT_FALSE(received->latest.sent);
    EXPECT_EQ(received->latest.intervalLossPercent, std::nullopt);
    EXPECT_EQ(q.Find(kX, kR), sent);
    const std::vector<const QualityStream*> inOrder = q.StreamsInOrder();
    ASSERT_EQ(inOrder.size(), 3u);
    EXPECT_EQ(inOrder[1], sent);
    EXPECT_EQ(inOrder[2], received);
    EXPECT_NE(q.Find(0, kR), nullptr);
    EXPECT_EQ(q.Find(0xFFFFFFFF, kR), q.Find(0, kR));
}

TEST_F(StreamQualityTest, ClockRateFromTheLatestSrAtLeastASecondOlder) {
    // Jitter of 900 units: unknown until the rate is, then 900 / rate.
    auto jitterNow = [&] {
        At(0);
        Report(true, kX, kR, Block(0, 0, 0, 900));
        return Stream().latest.jitterMs;
    };
    Sr(true, kX, 0, 0);
    Sr(true, kX, 900'000, 81000);  // 0.9 s: too close to pair
    EXPECT_EQ(q.ClockRate(kX), 0u);
    EXPECT_EQ(jitterNow(), std::nullopt);
    Sr(false, kX, 1'900'000, 171000);  // pairs with the SR at 0.9 s, not 0: 90000 in 1 s
    EXPECT_EQ(q.ClockRate(kX), 90000u);
    EXPECT_EQ(jitterNow(), 10.0);
    // 0.5 s later the partner is still the SR at 0.9 s: 60000 ticks in 1.5 s
    // is 40000 Hz, no media rate. The median of the two pairs snaps to none,
    // and the rate stays.
    Sr(true, kX, 2'400'000, 81000 + 60000);
    EXPECT_EQ(q.ClockRate(kX), 90000u);
    // The RTP clock wraps: 4294967000 -> 7960 is 8256 ticks, in 1.032 s 8000 Hz.
    Sr(true, kR, 10'000'000, 4294967000u);
    Sr(true, kR, 11'032'000, 7960);
    EXPECT_EQ(q.ClockRate(kR), 8000u);
    // A restart whose NTP time went back has no SR a second older: the rate stays.
    Sr(true, kR, 9'000'000, 7960);
    EXPECT_EQ(q.ClockRate(kR), 8000u);
    const std::vector<std::string> expected{
        "stream-appeared sender 1000 receiver 2000",
        "clock-rate ssrc 1000 90000 Hz",
        "clock-rate ssrc 2000 8000 Hz",
    };
    EXPECT_EQ(EventNames(q), expected);
}

// Senders as real stacks run them, an SR every 5 s: the pair rates each
// sequence gives, and the rate known after each SR (0 while unknown).
TEST_F(StreamQualityTest, ClockRateHoldsOnRealSenders) {
    struct Case {
        const char* what;
        std::vector<double> pairRates;  // Hz, one per SR after the first
        std::vector<uint32_t> rates;    // after each of those SRs
    };
    const Case cases[] = {
        {"a relay's PCMA leg under 11 % loss", {7200, 6900, 7450, 7100}, {8000, 8000, 8000, 8000}},
        {"a softphone whose sends fail, Opus", {41700, 44200, 43000, 42500}, {48000, 48000, 48000, 48000}},
        {"one odd pair among good ones", {16000, 16000, 30000, 16000}, {16000, 16000, 16000, 16000}},
        {"two odd pairs in a row do not outvote three good ones", {8000, 8000, 8000, 48000, 48000}, {8000, 8000, 8000, 8000, 8000}},
        // A codec change: the median moves once the new pairs are most of
        // the window, and the new rate holds for two SRs in a row.
        {"a change from 8000 to 48000", {8000, 8000, 48000, 48000, 48000, 48000}, {8000, 8000, 8000, 8000, 8000, 48000}},
        {"rates that snap to nothing stay unknown", {66000, 30000}, {0, 0}},
        {"12000 from near", {12100, 11900}, {12000, 12000}},
    };
    uint32_t ssrc = 0x5000;
    for (const Case& c : cases) {
        ++ssrc;
        uint64_t ntpUs = 0;
        uint32_t rtp = 1000;
        Sr(true, ssrc, ntpUs, rtp);
        for (size_t i = 0; i < c.pairRates.size(); ++i) {
            ntpUs += 5 * kSecond;
            rtp += uint32_t(std::lround(c.pairRates[i] * 5));
            Sr(true, ssrc, ntpUs, rtp);
            EXPECT_EQ(q.ClockRate(ssrc), c.rates[i]) << c.what << ", SR " << i + 1;
        }
    }
}

// A report that came before its sender's clock rate was known gets its
// jitter in ms and its MOS once the rate is, and its alarm with them; a
// later change of rate works them out again.
TEST_F(StreamQualityTest, FiguresFillInWhenTheRateBecomesKnown) {
    At(0);
    Report(false, kX, kR, Block(0, 100, 0, 800));  // 800 units: 100 ms at 8000 Hz
    EXPECT_EQ(Stream().latest.jitterMs, std::nullopt);
    EXPECT_EQ(Stream().latest.mos, std::nullopt);
    Sr(true, kX, 0, 0);
    Sr(true, kX, 5 * kSecond, 40000);
    ASSERT_EQ(q.ClockRate(kX), 8000u);
    EXPECT_EQ(Stream().latest.jitterMs, std::nullopt) << "worked out at the end of the cycle";
    const uint64_t changes = q.changeCount();
    streams.SettleFigures();
    EXPECT_EQ(Stream().latest.jitterMs, 100.0);
    ASSERT_TRUE(Stream().latest.mos.has_value());
    EXPECT_GT(q.changeCount(), changes);
    EXPECT_NE(Stream().alarms, 0) << "100 ms of jitter raises its alarm";
    // 48000 from now on, for two SRs in a row: the same units are 16.7 ms.
    for (uint64_t i = 2; i <= 8; ++i) Sr(true, kX, i * 5 * kSecond, uint32_t(40000 + (i - 1) * 240000));
    ASSERT_EQ(q.ClockRate(kX), 48000u);
    Age();  // the aging step settles them too
    EXPECT_NEAR(*Stream().latest.jitterMs, 800 / 48.0, 1e-9);
}

TEST_F(StreamQualityTest, RoundTripOnlyForReportsThatComeBackToOurSrs) {
    const uint64_t ntpA = Ntp(0), ntpB = Ntp(1'000'000);
    At(0);
    q.AddSenderInfo(true, kX, ntpA, 0);
    At(1 * kSecond);
    q.AddSenderInfo(true, kX, ntpB, 48000);
    q.AddSenderInfo(false, kX, Ntp(2'000'000), 96000);  // received: not one of ours
    struct Case {
        const char* what;
        bool sent;
        uint64_t atUs;
        uint32_t lsr;
        uint32_t dlsr;
        std::optional<double> rtt;
    };
    const Case cases[] = {
        {"names the SR at 1 s, held 0.25 s: 1.3 - 1 - 0.25", false, 1'300'000, Middle(ntpB), 16384, 50.0},
        {"names the SR at 0 s", false, 1'300'000, Middle(ntpA), 16384, 1050.0},
        {"held exactly as long as the round trip", false, 1'250'000, Middle(ntpB), 16384, 0.0},
        {"held longer than it could have been", false, 1'200'000, Middle(ntpB), 16384, std::nullopt},
        {"a report this host sent", true, 1'300'000, Middle(ntpB), 16384, std::nullopt},
        {"LSR 0: no SR received yet", false, 1'300'000, 0, 0, std::nullopt},
        {"names an SR this host only received", false, 2'300'000, Middle(Ntp(2'000'000)), 0, std::nullopt},
        {"the SR at 0 s exactly 300 s before", false, 300'000'000, Middle(ntpA), 0, 300'000.0},
        {"the SR at 0 s more than 300 s before", false, 300'000'001, Middle(ntpA), 0, std::nullopt},
    };
    for (const Case& c : cases) {
        At(c.atUs);
        Report(c.sent, kX, kR, Block(0, 0, 0, 0, c.lsr, c.dlsr));
        EXPECT_EQ(Stream().latest.rttMs, c.rtt) << c.what;
    }
    // Two SRs with the same middle bits: the later one counts.
    At(301 * kSecond);
    q.AddSenderInfo(true, kR, ntpA, 0);
    At(302 * kSecond);
    q.AddSenderInfo(true, kR, ntpA, 0);
    At(303 * kSecond);
    Report(false, kR, kX, Block(0, 0, 0, 0, Middle(ntpA), 0));
    EXPECT_EQ(Stream(kR, kX).latest.rttMs, 1000.0);
}

TEST_F(StreamQualityTest, MosForAudioFromTheFiguresOfTheReport) {
    // 48 kHz audio and 90 kHz video senders.
    Sr(true, kX, 0, 0);
    Sr(true, kX, 1'000'000, 48000);
    Sr(true, kR, 0, 0);
    Sr(true, kR, 1'000'000, 90000);
    At(0);
    Report(false, kX, kR, Block(0, 100, 0, 960, 0, 0, 64));
    // Interval loss unknown: the fraction (25 %) stands in; d = 2 * 20 ms.
    EXPECT_DOUBLE_EQ(*Stream().latest.mos, MosFromRating(EModelRating(25.0, 40.0)));
    Report(false, kX, kR, Block(0, 200, 10, 960, 0, 0, 64));
    EXPECT_DOUBLE_EQ(*Stream().latest.mos, MosFromRating(EModelRating(10.0, 40.0)));
    Report(false, kR, kX, Block(0, 100, 0, 960));
    EXPECT_EQ(Stream(kR, kX).latest.mos, std::nullopt);  // video
    EXPECT_TRUE(Stream(kR, kX).latest.jitterMs.has_value());
}

TEST_F(StreamQualityTest, AlarmsRiseAndClearWithHysteresis) {
    At(0);
    uint32_t highest = 1000;
    int32_t lost = 0;
    // Interval losses in turn: 5 % raises, 3 % keeps it, 1.9 % clears, an
    // unknown one (a duplicate report) changes nothing, 4.9 % does not raise.
    for (const int lostNow : {0, 50, 30, 19, -1, 49}) {
        if (lostNow >= 0) {
            highest += 1000;
            lost += lostNow;
        }
        Report(false, kX, kR, Block(0, highest, lost));
    }
    const std::vector<std::string> expected{
        "stream-appeared sender 1000 receiver 2000",
        "alarm-raised loss sender 1000 receiver 2000 5.0 %",
        "alarm-cleared loss sender 1000 receiver 2000 1.9 %",
    };
    EXPECT_EQ(EventNames(q), expected);
    EXPECT_FALSE(Stream().AlarmRaised(AlarmKind::Loss));
}

TEST_F(StreamQualityTest, FeedbackCountsFromTheFirstPacketThatNamesThePair) {
    using test::Bytes;
    At(0);
    Feedback(Pli(kR, kX));  // before any report: the stream starts with it
    ASSERT_NE(q.Find(true, kX, kR), nullptr);
    EXPECT_FALSE(streams.table(true).Find(kX, kR)) << "no row before a report block";
    Report(true, kX, kR, Block(0, 1, 0));
    EXPECT_TRUE(streams.table(true).Find(kX, kR));
    Bytes firCut = Fir(kR, {kX});
    firCut.resize(firCut.size() - 4);
    firCut[3] -= 1;  // length field of the 4 bytes left: half an entry
    Bytes rembLong = RembOf(kR, 0, 1000, {kX});
    rembLong[16] = 2;  // says two SSRCs, holds one
    Bytes rembOtherId = RembOf(kR, 0, 1000, {kX});
    rembOtherId[15] = 'X';
    const Bytes tooShort = test::Cat({test::Header(1, 206, 4), Bytes{0, 0, 0x20, 0}});
    const Bytes fmt2 = FeedbackOf(2, 206, kR, kX, Bytes(8, 0));  // SLI: not counted
    for (const Bytes& packet :
         {Pli(kR, kX), Pli(kX, kR), Nack(kR, kX, 4), Nack(kR, 0xFFFFFFFF, 9), Fir(kR, {kX, kR, kX}), firCut,
          RembOf(kR, 3, 1000, {kR, kX}), rembLong, rembOtherId, tooShort, fmt2})
        Feedback(packet);
    Feedback(Pli(kR, kX), false);  // the pair has no stream the other way: this one's
    const QualityStream& s = Stream();
    EXPECT_EQ(s.pliCount, 3u);
    EXPECT_EQ(s.nackPackets, 1u);
    EXPECT_EQ(s.nackedPackets, 12u);  // 4 items, each its PID and 2 bits of its mask
    EXPECT_EQ(s.firCount, 2u);
    EXPECT_EQ(s.rembBitsPerSecond, 8000.0);
    // Feedback names pairs of its own too: (R, X), (0, R) and (R, R).
    EXPECT_NE(q.Find(true, kR, kX), nullptr);
    EXPECT_EQ(q.Find(true, 0, kR)->nackPackets, 1u);
    EXPECT_EQ(q.Find(true, kR, kR)->firCount, 1u);
    EXPECT_FALSE(q.Find(false, kX, kR)) << "counted for the stream the other way";
}

// A stack that mostly sends feedback (reduced-size RTCP) keeps its stream
// while the feedback comes: the row goes 121 cycles after the last report
// block, as ever, the figures 121 cycles after the last RTCP of any kind.
TEST_F(StreamQualityTest, FeedbackKeepsTheFiguresAfterTheRowHasGone) {
    At(0);
    Report(true, kX, kR, Block(0, 100, 0));
    for (uint32_t i = 0; i < 200; ++i) {
        Age();
        if (i % 10 == 0) Feedback(Pli(kR, kX));
    }
    EXPECT_FALSE(streams.table(true).Find(kX, kR));
    ASSERT_NE(q.Find(true, kX, kR), nullptr);
    EXPECT_EQ(Stream().pliCount, 20u);
    EXPECT_EQ(Stream().reports, 1u);
    // A report block gives it a row again, the same figures beside it.
    Report(true, kX, kR, Block(0, 200, 10));
    EXPECT_TRUE(streams.table(true).Find(kX, kR));
    EXPECT_EQ(Stream().latest.intervalLossPercent, 10.0);
    // Then, without any RTCP, both go together.
    for (uint32_t i = 0; i <= kStreamMaxAge + 1; ++i) Age();
    EXPECT_FALSE(streams.table(true).Find(kX, kR));
    EXPECT_EQ(q.Find(true, kX, kR), nullptr);
    EXPECT_EQ(q.sourceCount(), 0u);
}

// Transport-wide feedback over one stream's packets: each covers the
// statuses after the last, except where noted.
TEST_F(StreamQualityTest, TransportWideFeedbackCountsEveryPacketOnce) {
    using test::Bytes;
    // base, count, chunks (one run-length chunk: status << 13 | run).
    auto twcc = [](uint16_t base, std::initializer_list<uint16_t> chunks, uint16_t count) {
        Bytes fci;
        test::Put16(fci, base);
        test::Put16(fci, count);
        test::Put32(fci, 0);
        size_t deltas = 0;
        for (const uint16_t chunk : chunks) {
            test::Put16(fci, chunk);
            if ((chunk >> 13) == 1) deltas += chunk & 0x1FFF;
        }
        fci.insert(fci.end(), deltas, 1);
        while (fci.size() % 4) fci.push_back(0);
        return FeedbackOf(15, 205, kR, kX, fci);
    };
    At(0);
    Feedback(twcc(100, {0x2000 | 9, 0x0000 | 1}, 10));  // 100-108 received, 109 not
    Feedback(twcc(110, {0x2000 | 10}, 10));             // 110-119
    Feedback(twcc(125, {0x2000 | 5}, 5));               // 120-124 covered by none: not received; 125-129
    Feedback(twcc(128, {0x2000 | 4}, 4));               // 128-129 again, counted once; 130-131
    Feedback(twcc(126, {0x2000 | 2}, 2));               // all covered before: nothing new
    Feedback(twcc(40000, {0x2000 | 2}, 2));             // a restart, far off: no gap counted
    Bytes cut = twcc(200, {0x2000 | 10}, 10);
    cut.resize(cut.size() - 8);
    cut[3] -= 2;  // its deltas no longer fit
    Feedback(cut);
    const QualityStream* stream = q.Find(true, kX, kR);
    ASSERT_TRUE(stream && stream->congestion);
    const CongestionFeedback& c = *stream->congestion;
    EXPECT_EQ(c.transportWide, 6u);
    EXPECT_EQ(c.malformed, 1u);
    EXPECT_EQ(c.loss.received(), 9u + 10 + 5 + 2 + 2);
    EXPECT_EQ(c.loss.notReceived(), 1u + 5);
    EXPECT_NEAR(*c.loss.intervalLossPercent(), 100.0 * 6 / 34, 1e-9);  // the first 5 s so far
    EXPECT_EQ(stream->reports, 0u);
}

// A receiver that sends no SR: its reference time, sent from this host, and
// the sender's DLRR naming it, come back, give the stream's round trip as an
// SR and a report's LSR and DLSR do.
TEST_F(StreamQualityTest, RoundTripFromAReferenceTimeAndTheDlrrAnsweringIt) {
    using test::Bytes;
    auto xr = [](uint32_t sender, const Bytes& blocks) {
        Bytes b = test::Header(0, 207, 4 + blocks.size());
        test::Put32(b, sender);
        b.insert(b.end(), blocks.begin(), blocks.end());
        return b;
    };
    const uint64_t ntp = Ntp(7 * kSecond);
    Bytes rrt{4, 0, 0, 2};
    test::Put32(rrt, uint32_t(ntp >> 32));
    test::Put32(rrt, uint32_t(ntp));
    Bytes dlrr{5, 0, 0, 3};
    test::Put32(dlrr, kR);
    test::Put32(dlrr, Middle(ntp));
    test::Put32(dlrr, 4096);  // held 62.5 ms
    At(0);
    Report(true, kX, kR, Block(0, 100, 0));  // R's report on X, sent from this host
    q.BeginRecord(kT0 + kSecond, 0, true);
    streams.AddExtendedReport(true, xr(kR, rrt));
    q.BeginRecord(kT0 + kSecond + 162'500, 0, false);
    streams.AddExtendedReport(false, xr(kX, dlrr));
    const QualityStream* s = q.Find(true, kX, kR);
    ASSERT_TRUE(s && s->xr && s->xr->rttMs);
    EXPECT_DOUBLE_EQ(*s->xr->rttMs, 100.0);
    EXPECT_EQ(q.streamCount(), 1u) << "the DLRR found the stream of R's reports";
    // A DLRR naming no reference time this host sent gives none.
    Bytes other = dlrr;
    other[11] ^= 1;
    q.BeginRecord(kT0 + 2 * kSecond, 0, false);
    streams.AddExtendedReport(false, xr(kX, other));
    EXPECT_DOUBLE_EQ(*q.Find(true, kX, kR)->xr->rttMs, 100.0);
}

TEST(TransportLoss, EachIntervalOfFiveSecondsHasItsOwnFigure) {
    TransportLoss loss;
    const uint8_t half[] = {1, 0, 1, 0};
    const uint8_t all[] = {1, 1, 1, 1};
    loss.Add(0, half, 0);
    EXPECT_EQ(loss.intervalLossPercent(), 50.0);  // the first interval, running
    loss.Add(4, all, 4'000'000);
    EXPECT_EQ(loss.intervalLossPercent(), 25.0);
    loss.Add(8, all, 5'000'000);  // ends it: 2 of 12
    EXPECT_NEAR(*loss.intervalLossPercent(), 100.0 / 6, 1e-9);
    loss.Add(14, half, 7'000'000);  // 12-13 covered by none; the next interval runs, the last one shows
    EXPECT_NEAR(*loss.intervalLossPercent(), 100.0 / 6, 1e-9);
    loss.Add(18, all, 10'000'000);  // 4 of 10 from 12 to 21
    EXPECT_EQ(loss.intervalLossPercent(), 40.0);
}

TEST_F(StreamQualityTest, AStreamThatAgedOutStartsAgainFromNothing) {
    At(0);
    Report(false, kX, kR, Block(0, 100, 0));
    Feedback(Nack(kR, kX, 2), false);
    Feedback(RembOf(kR, 0, 5000, {kX}), false);
    At(5 * kSecond);  // the last record handled before the stream goes
    for (uint32_t i = 0; i < 122; ++i) Age();
    EXPECT_EQ(q.streamCount(), 0u);
    ASSERT_EQ(q.events().size(), 2u);
    EXPECT_EQ(q.events()[1].kind, QualityEventKind::StreamAgedOut);
    EXPECT_EQ(q.events()[1].timeUs, kT0 + 5 * kSecond);
    Report(false, kX, kR, Block(0, 200, 50));
    const QualityStream& s = Stream();
    EXPECT_EQ(s.reports, 1u);
    EXPECT_EQ(s.latest.intervalLossPercent, std::nullopt);
    EXPECT_EQ(s.nackPackets, 0u);
    EXPECT_EQ(s.rembBitsPerSecond, std::nullopt);
    EXPECT_EQ(History(s).size(), 1u);
}

TEST_F(StreamQualityTest, StreamsThatStayKeepTheirFiguresWhenOthersGoAroundThem) {
    // Forty streams of four senders; every third renewed just before the
    // others age out, so the streams that go lie between those that stay.
    At(0);
    auto sender = [](uint32_t i) { return 0x100 + i % 4; };
    auto receiver = [](uint32_t i) { return 0x900 + i; };
    for (uint32_t i = 0; i < 40; ++i) Report(false, sender(i), receiver(i), Block(0, 100 + i, 0));
    for (uint32_t i = 0; i < kStreamMaxAge; ++i) Age();
    At(60 * kSecond);
    for (uint32_t i = 0; i < 40; i += 3) Report(false, sender(i), receiver(i), Block(0, 300 + i, 10));
    const size_t eventsBefore = q.events().size();
    Age();
    EXPECT_EQ(q.streamCount(), 40u);  // none older than the limit yet
    Age();
    ASSERT_EQ(q.streamCount(), 14u);
    for (uint32_t i = 0; i < 40; ++i) {
        const QualityStream* s = q.Find(sender(i), receiver(i));
        ASSERT_EQ(s != nullptr, i % 3 == 0) << i;
        if (!s) continue;
        EXPECT_EQ(s->reports, 2u);
        EXPECT_EQ(s->latest.block.extendedHighest, 300 + i);
        EXPECT_DOUBLE_EQ(*s->latest.intervalLossPercent, 5.0);  // 10 of 200
    }
    // The 26 that went, logged in order of sender, then receiver.
    std::vector<uint64_t> gone;
    for (size_t e = eventsBefore; e < q.events().size(); ++e) {
        ASSERT_EQ(q.events()[e].kind, QualityEventKind::StreamAgedOut);
        gone.push_back(uint64_t(q.events()[e].ssrc) << 32 | q.events()[e].receiver);
    }
    ASSERT_EQ(gone.size(), 26u);
    EXPECT_TRUE(std::is_sorted(gone.begin(), gone.end()));
    // The four senders, still named; no receiver is kept for its streams.
    EXPECT_EQ(q.sourceCount(), 4u);
}

// Without its history a stream has the same figures, reports and events.
TEST_F(StreamQualityTest, WithoutHistoryTheFiguresAreTheSame) {
    Streams bare;
    bare.KeepFigures(true);
    bare.KeepHistory(false);
    for (Streams* kept : {&streams, &bare}) {
        for (int i = 0; i < 30; ++i) {
            kept->quality().BeginRecord(kT0 + uint64_t(i) * kSecond);
            kept->quality().AddSenderInfo(false, kX, Ntp(uint64_t(i) * kSecond), uint32_t(i) * 8000);
            kestrine::Report(*kept, 0, false, kX, kR, Block(kX, 1000 + 50 * uint32_t(i), 3 * i, 80, 0, 0, 30));
        }
    }
    const QualityStream* kept = q.Find(kX, kR);
    const QualityStream* without = bare.quality().Find(kX, kR);
    ASSERT_TRUE(kept && without);
    EXPECT_EQ(History(*kept).size(), 30u);
    std::vector<HistoryPoint> none;
    bare.quality().History(*without, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(without->reports, kept->reports);
    EXPECT_EQ(without->latest.intervalLossPercent, kept->latest.intervalLossPercent);
    EXPECT_EQ(without->latest.jitterMs, kept->latest.jitterMs);
    EXPECT_EQ(without->latest.mos, kept->latest.mos);
    EXPECT_EQ(EventNames(bare.quality()), EventNames(q));
}

TEST_F(StreamQualityTest, MemoryStaysBounded) {
    // A source's SRs are forgotten 5 minutes after its last SR once no stream
    // names it; a stream names its sender until it ages out.
    At(0);
    Sr(true, kX, 0, 0);
    Sr(true, kX, 1'000'000, 48000);
    Report(false, kX, kR, Block(0, 1, 0));
    EXPECT_EQ(q.sourceCount(), 1u);
    At(400 * kSecond);
    for (int i = 0; i < 121; ++i) Age();
    EXPECT_EQ(q.ClockRate(kX), 48000u);  // the stream still names it
    Age();
    EXPECT_EQ(q.streamCount(), 0u);
    EXPECT_EQ(q.sourceCount(), 0u);
    EXPECT_EQ(q.ClockRate(kX), 0u);
    // One named by no stream goes once its last SR is more than 5 minutes old.
    At(450 * kSecond);
    Sr(true, kX, 450'000'000, 0);
    for (const uint64_t us : {500 * kSecond, 750 * kSecond}) {
        At(us);
        Age();
    }
    EXPECT_EQ(q.sourceCount(), 1u);
    At(750 * kSecond + 1);
    Age();
    EXPECT_EQ(q.sourceCount(), 0u);

    // A stream's history keeps the last ten minutes, one point in each half
    // second at most: at four reports a second, the newest of each pair...
    for (uint32_t i = 1; i <= 2800; ++i) {
        At(i * kSecond / 4);
        Report(false, kX, kR, Block(0, i, 0, 0, 0, 0, 64));
    }
    const QualityStream& s = Stream();
    std::vector<HistoryPoint> points = History(s);
    ASSERT_EQ(points.size(), QualityStream::kHistoryBound);
    EXPECT_EQ(points.front().timeUs, kT0 + 201 * kSecond / 2);
    EXPECT_EQ(points.back().timeUs, kT0 + 700 * kSecond);
    EXPECT_TRUE(std::isnan(points.front().rttMs));
    EXPECT_EQ(points.back().fractionPercent(), 25.0);
    // ... at one a second, each of the ten minutes.
    for (uint32_t i = 1; i <= 700; ++i) {
        At(1000 * kSecond + i * kSecond);
        Report(false, kX, kR, Block(0, i, 0));
    }
    points = History(s);
    ASSERT_EQ(points.size(), 601u);
    EXPECT_EQ(points.front().timeUs, kT0 + 1100 * kSecond);

    // The event log keeps its newest 10,000.
    for (uint32_t i = 0; i < QualityEventLog::kBound + 5; ++i) q.AddBye(i, "");
    EXPECT_EQ(q.events().size(), QualityEventLog::kBound);
    // Four events came before the BYEs (a rate, a stream appeared, aged out,
    // appeared again), so the 9 oldest gone leave BYE 5 the oldest.
    EXPECT_EQ(q.events()[0].ssrc, 5u);
    const uint64_t changes = q.changeCount();
    streams.Clear();
    EXPECT_EQ(q.streamCount() + q.sourceCount() + q.events().size(), 0u);
    EXPECT_GT(q.changeCount(), changes);
}

TEST(QualityEventText, ControlCharactersAreShownEscaped) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"plain é text", "plain é text"},
        {"a\tb\r\n\\", "a\\tb\\r\\n\\\\"},
        {std::string("nul\0bell\x07", 9), "nul\\x00bell\\x07"},
        {"del\x7F", "del\\x7F"},
        {"c1 \xC2\x85 \xC2\x9B", "c1 \\x85 \\x9B"},
        {"not c1 \xC2\xA0", "not c1 \xC2\xA0"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendShownSafely(c.text, out);
        EXPECT_EQ(out, c.shown);
    }
}

}  // namespace
}  // namespace kestrine
