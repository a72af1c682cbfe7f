// SPDX-License-Identifier: Apache-2.0
#include "monitor/stream_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "monitor/forget_after.h"
#include "quality/stream_quality.h"
#include "monitor/tables/table_texts.h"
#include "tests/monitor/monitor_fixture.h"

namespace kestrine {
namespace {

using namespace test;
using Texts = std::vector<std::string>;

// The Sent table through the whole path: each report is an RR the host sent,
// and the rows are read as the window shows them.
struct StreamTableTest : ::testing::Test, MonitorFixture {
    // A report about `sender`'s media from `receiver`.
    void Report(uint32_t sender, uint32_t receiver, uint8_t fraction = 0, int32_t lost = 0, uint32_t jitter = 0) {
        Feed(1, Rr(receiver, {{sender, fraction, uint32_t(lost) & 0xFFFFFF, jitter}}));
    }
    void SrWithoutBlocks(uint32_t ssrc) { Feed(1, Sr(ssrc, 1, 1)); }
    void Chunk(uint32_t ssrc, const std::string& cname) { Feed(1, Sdes({{ssrc, {{1, cname}}}})); }
    void Age(int cycles = 1) {
        for (int i = 0; i < cycles; ++i) core.AgeTables();
        Update();
    }
    Texts Row(int row) const { return RowTexts(sent, row); }
    std::string Cell(int row, ReportColumn column) const { return test::Cell(sent, row, column); }
    int Rows() const { return sent.CountRows(RowState::All); }
    std::string Keys(int row) const { return Cell(row, ReportColumn::Sender) + "|" + Cell(row, ReportColumn::Receiver); }
};

TEST(LossLevel, GradesAtTheirBoundaries) {
    const std::pair<int32_t, int> cases[] = {{-1, 0}, {0, 1}, {25, 1}, {26, 2}, {76, 2}, {77, 3}, {255, 3}};
    for (const auto& [fraction, level] : cases) EXPECT_EQ(LossLevel(fraction), level) << fraction;
}

TEST(KeyText, IsPrintfsFormatWhateverTheCname) {
    const char* const cnames[] = {"", "alice@host", "a (b) c", "((", "))", "\xC3\xA9 (\xC3\xBC)", " "};
    const uint32_t ssrcs[] = {0, 1, 0xABC, 0x80000000, 0xFFFFFFFE};
    std::string key;
    for (const char* cname : cnames) {
        for (const uint32_t ssrc : ssrcs) {
            FormatKeyText(cname, ssrc, key);
            char expected[64];
            std::snprintf(expected, sizeof expected, "%s (%X)", cname, ssrc);
            EXPECT_EQ(key, expected);
        }
    }
}

TEST_F(StreamTableTest, SrWithoutBlocksHasEmptyValuesAndTheGreyDisc) {
    SrWithoutBlocks(5);
    SrWithoutBlocks(5);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0), (Texts{" (5)", " (0)", "", "", ""}));
    EXPECT_EQ(sent.GetCellImage(0, int(ReportColumn::Sender)), kLossImageGrey);
    EXPECT_EQ(sent.GetRowData(0), 0u);
    const std::optional<Stream> stream = core.streams(true).Find(5, 0);
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->HasFigures());
}

TEST_F(StreamTableTest, ValueCellsAndImage) {
    struct Case {
        uint8_t fraction;
        int32_t lost;
        uint32_t jitter;
        Texts values;
        int image;
    };
    const Case cases[] = {
        {25, 3, 7, {"25", "3", "7"}, kLossImageGreen},
        {26, 0, 0, {"26", "0", "0"}, kLossImageYellow},
        {76, -5, 1, {"76", "-5", "1"}, kLossImageYellow},
        {77, 100, 2, {"77", "100", "2"}, kLossImageRed},
        // The jitter is unsigned.
        {255, 0, 0x80000000, {"255", "0", "2147483648"}, kLossImageRed},
        {0, 0, 0xFFFFFFFF, {"0", "0", "4294967295"}, kLossImageGreen},
        // A real block may say -1 lost (duplicates, or FFFFFF for "none lost"
        // after a restart): it shows its figures like any other block.
        {200, -1, 9, {"200", "-1", "9"}, kLossImageRed},
        {0, -1, 0, {"0", "-1", "0"}, kLossImageGreen},
    };
    for (const auto& c : cases) {
        Report(1, 2, c.fraction, c.lost, c.jitter);
        ASSERT_EQ(Rows(), 1);
        const Texts row = Row(0);
        EXPECT_EQ(Texts(row.begin() + int(ReportColumn::Fraction), row.end()), c.values) << int(c.fraction);
        EXPECT_EQ(sent.GetCellImage(0, int(ReportColumn::Sender)), c.image) << int(c.fraction);
    }
}

TEST_F(StreamTableTest, FfffffffIsSsrcZero) {
    Report(0xFFFFFFFF, 5);
    Report(0, 5);
    Report(5, 0xFFFFFFFF);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(0, ReportColumn::Sender), " (0)");
    EXPECT_EQ(Cell(1, ReportColumn::Receiver), " (0)");
}

TEST_F(StreamTableTest, CnameShowsFromTheNextReportAndParenthesesDoNotDisturb) {
    Report(0xA, 0xB, 1);
    Chunk(0xA, "x (1) (2)");
    EXPECT_EQ(Cell(0, ReportColumn::Sender), " (A)");  // an SDES packet alone changes no row
    Report(0xA, 0xB, 2);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, ReportColumn::Sender), "x (1) (2) (A)");
    Report(0xA, 0xB, 3);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, ReportColumn::Fraction), "3");
}

// Each kind of CNAME change reaches the next report of every row it
// concerns, and no row before its next report.
TEST_F(StreamTableTest, KeyTextsFollowEveryCnameChange) {
    Report(0xA, 0xB);
    Report(0xC, 0xD);
    Chunk(0xB, "bob");
    Report(0xA, 0xB);
    EXPECT_EQ(Cell(0, ReportColumn::Receiver), "bob (B)");
    Feed(1, Sdes({{0xB, {{2, "Bob B."}}}}));  // no CNAME at all
    Report(0xA, 0xB, 3);
    EXPECT_EQ(Cell(0, ReportColumn::Receiver), "bob (B)");
    Chunk(0xB, "robert");
    Chunk(0xC, "carol");
    Report(0xA, 0xB);
    EXPECT_EQ(Cell(0, ReportColumn::Receiver), "robert (B)");
    EXPECT_EQ(Cell(1, ReportColumn::Sender), " (C)");  // not reported since
    Report(0xC, 0xD);
    EXPECT_EQ(Cell(1, ReportColumn::Sender), "carol (C)");
    Chunk(0xC, "");
    Report(0xC, 0xD);
    EXPECT_EQ(Cell(1, ReportColumn::Sender), " (C)");
    core.ClearCapturedData();
    Report(0xA, 0xB);
    EXPECT_EQ(Keys(0), " (A)| (B)");
}

TEST_F(StreamTableTest, AForgottenSourceLosesItsCnameFromTheNextReport) {
    Chunk(0xA, "ann");
    Report(0xA, 0xB);
    EXPECT_EQ(Keys(0), "ann (A)| (B)");
    for (uint64_t cycle = 1; cycle <= kForgetAfterCycles; ++cycle) {
        core.AgeTables();
        if (cycle % 100 == 0 && cycle < kForgetAfterCycles) Report(0xA, 0xB);  // the stream lives on
    }
    Update();
    ASSERT_EQ(core.FindSdesRecord(0xA), nullptr);
    EXPECT_EQ(Keys(0), "ann (A)| (B)");
    Report(0xA, 0xB);
    EXPECT_EQ(Keys(0), " (A)| (B)");
}

TEST_F(StreamTableTest, NewPairsAppendAndUpdatedRowsKeepTheirPlace) {
    Report(1, 2);
    Report(3, 4);
    Report(5, 6);
    Report(3, 4, 9);
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(Keys(0), " (1)| (2)");
    EXPECT_EQ(Keys(1), " (3)| (4)");
    EXPECT_EQ(Cell(1, ReportColumn::Fraction), "9");
    EXPECT_EQ(Keys(2), " (5)| (6)");
}

// A row lives through 121 cycles without a report and goes in the 122nd; its
// item data counts the cycles, and a report starts it again.
TEST_F(StreamTableTest, RowsLiveFor121CyclesWithoutAReport) {
    Report(1, 2);
    Report(3, 4);
    Age(50);
    EXPECT_EQ(sent.GetRowData(0), 50u);
    Report(3, 4);
    EXPECT_EQ(sent.GetRowData(1), 0u);
    Age(71);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(sent.GetRowData(0), 121u);
    EXPECT_EQ(core.streams(true).Find(1, 2)->age, 121u);
    Age();
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Keys(0), " (3)| (4)");
    EXPECT_EQ(sent.GetRowData(0), 72u);
    EXPECT_FALSE(core.streams(true).Find(1, 2));
    Report(1, 2);  // back, at the end
    EXPECT_EQ(Keys(1), " (1)| (2)");
}

// Aging passes over a group of streams only once its oldest can be due:
// against the rule applied to every stream in every cycle, with streams
// that report at random, pause for about the age limit, go and come back.
TEST(StreamTableAging, EachStreamGoesInTheCycleItPassesTheLimit) {
    StreamTable table;
    const SourceTable sources;
    constexpr uint32_t kPairs = 200;
    std::map<uint64_t, uint64_t> lastReport;  // by PairKey: the cycle of the stream's latest report
    std::mt19937 random(7);
    for (uint64_t cycle = 1; cycle <= 3'000; ++cycle) {
        table.Age(cycle);
        std::erase_if(lastReport, [cycle](const auto& item) { return cycle - 1 - item.second > kStreamMaxAge; });
        for (uint32_t pair = 0; pair < kPairs; ++pair) {
            // Each pair has a pace of its own, some far beyond the limit.
            const uint32_t pace = 1 + pair % 13 * 11 + (pair % 3 == 0 ? kStreamMaxAge : 0);
            if (random() % pace != 0) continue;
            ASSERT_TRUE(table.Update(pair + 1, 1000 + pair, 0, 0, 0, sources, cycle));
            lastReport[PairKey(pair + 1, 1000 + pair)] = cycle;
        }
        ASSERT_EQ(table.size(), lastReport.size()) << "cycle " << cycle;
        for (const auto& [key, reported] : lastReport) {
            const std::optional<Stream> stream = table.Find(PairSender(key), PairReceiver(key));
            ASSERT_TRUE(stream) << "cycle " << cycle;
            ASSERT_EQ(stream->age, cycle - reported) << "cycle " << cycle;
        }
    }
}

// Sorted by the user between cycles, every report still lands in its own
// row, and the rows that age out are the right ones, whatever their order.
TEST_F(StreamTableTest, ReportsLandInTheirRowAfterTheRowsMove) {
    std::mt19937 random(7);
    std::map<std::pair<uint32_t, uint32_t>, int> fraction;
    for (int cycle = 0; cycle < 400; ++cycle) {
        core.AgeTables();
        for (int n = 0; n < 20; ++n) {
            const uint32_t sender = random() % 40 + 1, receiver = random() % 3 + 100;
            const uint8_t f = uint8_t(random() % 256);
            Report(sender, receiver, f);
            fraction[{sender, receiver}] = f;
        }
        if (cycle % 7 == 0) sent.SortByColumn(int(random() % int(ReportColumn::Count)), random() % 2);
        ASSERT_EQ(size_t(Rows()), core.streams(true).size());
        std::set<std::string> keys;
        ReportTexts texts;
        for (int row = 0; row < Rows(); ++row) {
            const Texts cells = Row(row);
            EXPECT_TRUE(keys.insert(cells[0] + "|" + cells[1]).second) << "a pair in two rows";
        }
        for (const Stream& stream : core.streams(true).InOrder()) {
            StreamTexts(stream, texts);
            EXPECT_EQ(texts[size_t(ReportColumn::Fraction)], std::to_string(fraction[{stream.sender, stream.receiver}]));
            EXPECT_TRUE(keys.count(texts[0] + "|" + texts[1]));
        }
    }
}

TEST_F(StreamTableTest, OneRowPerDirection) {
    Report(1, 2);
    Feed(0, Rr(2, {{1, 5, 0, 0}}));
    ASSERT_EQ(Rows(), 1);
    ASSERT_EQ(received.CountRows(RowState::All), 1);
    EXPECT_EQ(test::Cell(received, 0, ReportColumn::Fraction), "5");
    EXPECT_EQ(Cell(0, ReportColumn::Fraction), "0");
}

// A follower takes each entry once per round, however often it was written,
// in the order things happened.
TEST(ChangeLog, NotesEachEntryOncePerRoundInOrder) {
    StreamTable table;
    SourceTable sources;
    table.changes().Follow(true);
    table.Update(1, 2, 0, 0, 0, sources, 0);
    table.Update(1, 2, 5, 0, 0, sources, 0);
    table.Update(3, 4, 0, 0, 0, sources, 0);
    table.Update(1, 2, 6, 0, 0, sources, 0);
    std::vector<ChangeNote> notes;
    table.changes().Take(notes);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].change, Change::Added);
    EXPECT_EQ(notes[0].key, PairKey(1, 2));
    EXPECT_EQ(notes[1].key, PairKey(3, 4));
    table.Update(1, 2, 0, 0, 0, sources, 0);
    table.Age(1);
    table.Age(2);
    table.Age(3);
    table.Update(1, 2, 0, 0, 0, sources, 3);  // after the aging: noted again
    table.Clear();
    table.changes().Take(notes);
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].change, Change::Written);
    EXPECT_EQ(notes[1].change, Change::Aged);
    EXPECT_EQ(notes[1].key, 3u) << "agings in a row are one note";
    EXPECT_EQ(notes[2].change, Change::Written);
    EXPECT_EQ(notes[3].change, Change::Cleared);
    table.changes().Follow(false);
    table.Update(1, 2, 0, 0, 0, sources, 1);
    table.changes().Take(notes);
    EXPECT_TRUE(notes.empty()) << "nothing is kept for nobody";
}

}  // namespace
}  // namespace kestrine

namespace kestrine {
namespace {

// A spray of report blocks about random pairs, far past the table limit,
// with real streams reporting every ten cycles all the while: the tables
// stay within the limit, the real streams keep their rows and figures, one
// that starts in the middle of the spray has its row by its second report,
// and what was left out is counted.
TEST(TableLimit, ASprayOfForgedPairsKeepsTheStreamsThatReport) {
    constexpr size_t kLimit = 2000;
    test::MonitorFixture m;
    m.core.SetTableLimit(kLimit);
    std::mt19937 random(11);
    auto real = [](uint32_t i) { return test::Block{0x1000 + i, uint8_t(i), i * 3, i * 7}; };
    auto reportReal = [&](uint32_t i) { m.Feed(0, test::Rr(0x2000 + i, {real(i)})); };
    constexpr uint32_t kReal = 100, kNewcomer = kReal;
    for (int cycle = 0; cycle < 60; ++cycle) {
        m.core.AgeTables();
        // The sources the figures keep are the media senders their streams
        // name: none of the forged ones sent an SR, and the aging took
        // those let go.
        ASSERT_LE(m.core.quality().sourceCount(), m.core.quality().streamCount());
        for (int n = 0; n < 400; ++n) {
            const uint32_t reporter = uint32_t(random());
            m.Feed(0, test::Rr(reporter, {{uint32_t(random()), 1, 1, 1}, {uint32_t(random()), 1, 1, 1}}));
        }
        for (uint32_t i = 0; i < kReal; ++i)
            if ((cycle + i) % 10 == 0) reportReal(i);
        if (cycle == 20 || cycle == 30) reportReal(kNewcomer);
        ASSERT_LE(m.core.streams(false).size(), kLimit);
        ASSERT_LE(m.core.quality().streamCount(), m.core.streams(false).size());  // every one a row's
    }
    m.Update();
    for (uint32_t i = 0; i <= kNewcomer; ++i) {
        const std::optional<Stream> stream = m.core.streams(false).Find(0x1000 + i, 0x2000 + i);
        ASSERT_TRUE(stream) << i;
        EXPECT_EQ(stream->fractionLost, int32_t(uint8_t(i)));
        EXPECT_EQ(stream->cumulativeLost, int32_t(i * 3));
        EXPECT_EQ(stream->jitter, i * 7);
        EXPECT_NE(m.core.quality().Find(0x1000 + i, 0x2000 + i), nullptr) << i;
    }
    EXPECT_EQ(size_t(m.received.CountRows(RowState::All)), m.core.streams(false).size());
    EXPECT_GT(m.core.leftOut().streams, 10'000u);
    // Streams pushed out and aged out let go of their sources: once every
    // stream is gone, so is every source the figures kept for them.
    for (uint32_t cycle = 0; cycle <= kStreamMaxAge + 1; ++cycle) m.core.AgeTables();
    EXPECT_EQ(m.core.streams(false).size(), 0u);
    EXPECT_EQ(m.core.quality().streamCount(), 0u);
    EXPECT_EQ(m.core.quality().sourceCount(), 0u);
    m.core.ClearCapturedData();
    EXPECT_EQ(m.core.leftOut().streams, 0u) << "counted since the Start";
}

}  // namespace
}  // namespace kestrine
