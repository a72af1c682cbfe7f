#include "rtcp/record_lookahead.h"

#include <gtest/gtest.h>

#include "tests/support/rtcp_builder.h"

namespace kestrine {
namespace {

using namespace test;

// The lookups of a record are those the walk will make, each pair the way
// round UpdateReportBlockRow takes it; a cut record yields what lies inside it.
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

    for (size_t cut = 0; cut < record.size(); ++cut) {
        ScanRecordLookups(std::span<const uint8_t>(record).first(cut), got);
        EXPECT_LE(got.pairCount, 4) << cut;
    }
    ScanRecordLookups(std::span<const uint8_t>(record).first(28 + 24), got);
    EXPECT_EQ(got.pairCount, 1);  // the SR's first block only
}

}  // namespace
}  // namespace kestrine
