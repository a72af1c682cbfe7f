// SPDX-License-Identifier: Apache-2.0
#include "rtcp/record_lookahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "rtcp/rtcp_walk.h"
#include "tests/rtcp/walk_cases.h"
#include "tests/support/rtcp_builder.h"

namespace kestrine {
namespace {

using namespace test;

// The lookups of a record are those the walk will make, each pair the way
// round UpdateReportBlockRow takes it, and each SR's sender; a cut record yields what lies inside it.
TEST(RecordLookahead, FindsThePairsAndSourcesTheWalkWillLookUp) {
    const Bytes record = Cat({Sr(0xA, 1, 1, {{0xB, 0, 0, 0}, {0xC, 0, 0, 0}}), Rr(0xD, {{0xE, 0, 0, 0}}), Sr(0xF, 1, 1),
                              Sdes({{0x11, {{1, "x"}}}, {0x12, {{1, "y"}}}}), Bye(0xA)});
    RecordLookups got;
    ScanRecordLookups(record, got);
    ASSERT_EQ(got.pairCount, 4);
    const std::pair<uint32_t, uint32_t> want[] = {{0xB, 0xA}, {0xC, 0xA}, {0xE, 0xD}, {0xF, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got.pairs[i].first, want[i].first) << i;
        EXPECT_EQ(got.pairs[i].second, want[i].second) << i;
    }
    ASSERT_EQ(got.sdesCount, 1);
    EXPECT_EQ(got.sdes[0], 0x11u);
    ASSERT_EQ(got.senderCount, 2);  // the SRs, whose counts the statistics take
    EXPECT_EQ(got.senders[0], 0xAu);
    EXPECT_EQ(got.senders[1], 0xFu);

    for (size_t cut = 0; cut < record.size(); ++cut) {
        ScanRecordLookups(std::span<const uint8_t>(record).first(cut), got);
        EXPECT_LE(got.pairCount, 4) << cut;
    }
    ScanRecordLookups(std::span<const uint8_t>(record).first(28 + 24), got);
    EXPECT_EQ(got.pairCount, 1);  // the SR's first block only
}

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// The rows the walk updates, as UpdateReportBlockRow receives their pairs.
struct PairSink : RtcpSink {
    Pairs pairs;
    void DumpPacket(std::span<const uint8_t>) override {}
    void CountPacket(bool, RtcpKind, uint32_t) override {}
    void AddRtpSums(bool, uint32_t, uint32_t, uint32_t) override {}
    void UpdateReportBlockRow(uint32_t first, uint32_t second, int32_t, int32_t, uint32_t, bool) override {
        pairs.emplace_back(first, second);
    }
    void UpdateSdesChunk(const SdesChunk&) override {}
};

// The scan and the walk read RTCP apart, so this keeps them from drifting:
// over every record of the walk's own cases, the scan names the rows the walk
// updates, in its order. Of a record cut short it may name fewer (it does not
// read a block that was not captured whole), never others.
TEST(RecordLookahead, NamesTheRowsTheWalkUpdates) {
    std::vector<WalkCase> cases = RecordCases();
    for (auto more : {MalformedCases(), CutCases()}) cases.insert(cases.end(), more.begin(), more.end());
    for (const WalkCase& c : cases) {
        const uint32_t length = c.length ? c.length : uint32_t(c.data.size());
        PairSink walk;
        WalkRtcpRecord(c.data, length, false, walk);
        RecordLookups scan;
        ScanRecordLookups(std::span<const uint8_t>(c.data).first(std::min<size_t>(c.data.size(), length)), scan);
        Pairs named;
        for (size_t i = 0; i < scan.pairCount; ++i) named.emplace_back(scan.pairs[i].first, scan.pairs[i].second);
        if (c.data.size() >= length) {
            EXPECT_EQ(named, walk.pairs) << c.what;
        } else {
            ASSERT_LE(named.size(), walk.pairs.size()) << c.what;
            EXPECT_TRUE(std::equal(named.begin(), named.end(), walk.pairs.begin())) << c.what;
        }
    }
}

}  // namespace
}  // namespace kestrine
