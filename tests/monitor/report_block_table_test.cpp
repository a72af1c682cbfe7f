// SPDX-License-Identifier: Apache-2.0
#include "monitor/report_block_table.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/monitor/monitor_fixture.h"
#include "monitor/forget_after.h"
#include "monitor/number_text.h"
#include "monitor/sdes_table.h"
#include "monitor/table_layout.h"

namespace kestrine {
namespace {

using namespace test;

struct ReportBlockTableTest : ::testing::Test {
    RowModel sentRows, receivedRows, sdesRows, direction, totals;
    ReportBlockTableTest() { SetUpTables({sentRows, receivedRows, sdesRows, direction, totals}); }

    ReportBlockTable table{sentRows};
    SdesTable sdes{sdesRows};

    void Update(uint32_t first, uint32_t second, int32_t fraction = 0, int32_t lost = 0, uint32_t jitter = 0) {
        table.UpdateReportBlockRow(first, second, fraction, lost, jitter, sdes);
    }
    std::vector<std::string> Row(int row) const { return RowTexts(sentRows, row); }
    std::string Cell(int row, ReportColumn column) const { return test::Cell(sentRows, row, column); }
    int Rows() const { return sentRows.CountRows(RowState::All); }
};

TEST(LossLevel, GradesAtTheirBoundaries) {
    const std::pair<int32_t, int> cases[] = {{-1, 0}, {0, 1}, {25, 1}, {26, 2}, {76, 2}, {77, 3}, {255, 3}};
    for (const auto& [fraction, level] : cases) EXPECT_EQ(LossLevel(fraction), level) << fraction;
}

TEST(ParseHexSsrc, ReadsHexadecimalOrGivesZero) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 0},
        {"0", 0},
        {"ABC", 0xABC},
        {"abc", 0xABC},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"1FFFFFFFE", 0xFFFFFFFE},  // higher bits fall away
        {"12G", 0},
        {" 1", 0},
        {"-1", 0},
        {"0x10", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseHexSsrc(text), value) << text;
}

TEST(KeyText, IsPrintfsFormatAndReadsBackWhateverTheCname) {
    const char* const cnames[] = {"", "alice@host", "a (b) c", "((", "))", "x(", ")(", "\xC3\xA9 (\xC3\xBC)", " "};
    const uint32_t ssrcs[] = {0, 1, 0xABC, 0x80000000, 0xFFFFFFFE};
    std::string key;
    for (const char* cname : cnames) {
        for (const uint32_t ssrc : ssrcs) {
            FormatKeyText(cname, ssrc, key);
            char expected[64];
            std::snprintf(expected, sizeof expected, "%s (%X)", cname, ssrc);
            EXPECT_EQ(key, expected);
            EXPECT_EQ(KeyTextSsrc(key), ssrc) << key;
        }
    }
    EXPECT_EQ(KeyTextSsrc("no parentheses"), 0u);
    EXPECT_EQ(KeyTextSsrc("()"), 0u);
}

TEST_F(ReportBlockTableTest, SrWithoutBlocksHasEmptyValuesAndTheGreyDisc) {
    Update(5, 0, -1, -1, 0);
    Update(5, 0, -1, -1, 0);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0), (std::vector<std::string>{" (5)", " (0)", "", "", ""}));
    EXPECT_EQ(sentRows.GetCellImage(0, int(ReportColumn::Sender)), kLossImageGrey);
    EXPECT_EQ(sentRows.GetRowData(0), 0u);
}

TEST_F(ReportBlockTableTest, ValueCellsAndImage) {
    struct Case {
        int32_t fraction, lost;
        uint32_t jitter;
        std::vector<std::string> values;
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
        Update(1, 2, c.fraction, c.lost, c.jitter);
        ASSERT_EQ(Rows(), 1);
        const std::vector<std::string> row = Row(0);
        EXPECT_EQ(std::vector<std::string>(row.begin() + int(ReportColumn::Fraction), row.end()), c.values)
            << c.fraction;
        EXPECT_EQ(sentRows.GetCellImage(0, int(ReportColumn::Sender)), c.image) << c.fraction;
    }
}

TEST_F(ReportBlockTableTest, FfffffffIsSsrcZero) {
    Update(0xFFFFFFFF, 5);
    Update(0, 5);
    Update(5, 0xFFFFFFFF);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(0, ReportColumn::Sender), " (0)");
    EXPECT_EQ(Cell(1, ReportColumn::Receiver), " (0)");
}

TEST_F(ReportBlockTableTest, CnameShowsFromTheNextReportAndParenthesesDoNotDisturb) {
    Update(0xA, 0xB, 1);
    FeedChunk(sdes, {0xA, {{1, "x (1) (2)"}}});
    EXPECT_EQ(Cell(0, ReportColumn::Sender), " (A)");  // an SDES packet alone changes no row
    Update(0xA, 0xB, 2);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, ReportColumn::Sender), "x (1) (2) (A)");
    Update(0xA, 0xB, 3);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, ReportColumn::Fraction), "3");
}

// Key texts are made again only when some CNAME may have changed; each kind
// of change must still reach the next report of every row it concerns.
TEST_F(ReportBlockTableTest, KeyTextsFollowEveryCnameChange) {
    Update(0xA, 0xB);
    Update(0xC, 0xD);
    FeedChunk(sdes, {0xB, {{1, "bob"}}});
    Update(0xA, 0xB);
    EXPECT_EQ(Cell(0, ReportColumn::Receiver), "bob (B)");
    FeedChunk(sdes, {0xB, {{1, "bob"}}});     // the same CNAME again
    FeedChunk(sdes, {0xB, {{2, "Bob B."}}});  // no CNAME at all
    Update(0xA, 0xB, 3);
    EXPECT_EQ(Cell(0, ReportColumn::Receiver), "bob (B)");
    FeedChunk(sdes, {0xB, {{1, "robert"}}});
    FeedChunk(sdes, {0xC, {{1, "carol"}}});
    Update(0xA, 0xB);
    EXPECT_EQ(Cell(0, ReportColumn::Receiver), "robert (B)");
    EXPECT_EQ(Cell(1, ReportColumn::Sender), " (C)");  // not reported since
    Update(0xC, 0xD);
    EXPECT_EQ(Cell(1, ReportColumn::Sender), "carol (C)");
    FeedChunk(sdes, {0xC, {{1, ""}}});
    Update(0xC, 0xD);
    EXPECT_EQ(Cell(1, ReportColumn::Sender), " (C)");
    sdes.Clear();
    Update(0xA, 0xB);
    EXPECT_EQ(Cell(0, ReportColumn::Receiver), " (B)");
}

// A key text stays while other SSRCs' CNAMEs change, and follows its own
// SSRC's record when it is forgotten and when it is made again.
TEST_F(ReportBlockTableTest, KeyTextsFollowAForgottenAndRemadeRecord) {
    FeedChunk(sdes, {0xA, {{1, "ann"}}});
    Update(0xA, 0xB);
    EXPECT_EQ(Cell(0, ReportColumn::Sender), "ann (A)");
    for (uint64_t cycle = 1; cycle <= kForgetAfterCycles; ++cycle) sdes.Age(cycle);
    ASSERT_EQ(sdes.FindRecord(0xA), nullptr);
    const uint64_t now = kForgetAfterCycles;
    FeedChunk(sdes, {0xC, {{1, "carol"}}}, now);
    Update(0xA, 0xB);
    EXPECT_EQ(Row(0)[0] + "|" + Row(0)[1], " (A)| (B)");
    FeedChunk(sdes, {0xB, {{1, "bob"}}}, now);
    Update(0xA, 0xB);
    EXPECT_EQ(Row(0)[0] + "|" + Row(0)[1], " (A)|bob (B)");
    FeedChunk(sdes, {0xA, {{2, "no CNAME"}}}, now);  // a record again, without a CNAME
    FeedChunk(sdes, {0xD, {{1, "dave"}}}, now);      // moves the epoch
    Update(0xA, 0xB);
    EXPECT_EQ(Row(0)[0] + "|" + Row(0)[1], " (A)|bob (B)");
    FeedChunk(sdes, {0xA, {{1, "ann"}}}, now);
    Update(0xA, 0xB);
    EXPECT_EQ(Row(0)[0] + "|" + Row(0)[1], "ann (A)|bob (B)");
}

// Rows nobody has read stay unmade, keep the key texts of their last report
// and show them, and every figure since, once read; printing them through a
// scratch record leaves them so.
TEST_F(ReportBlockTableTest, UnmadeRowsReadAsTheirLastReportsMadeThem) {
    RowRecord scratch;
    auto peek = [&](int row) {
        const RowRecord& r = *sentRows.RecordForReading(row, scratch);
        std::vector<std::string> texts(r.texts.begin(), r.texts.end());
        texts.push_back(std::to_string(sentRows.CellImageOf(r, int(ReportColumn::Sender))));
        return texts;
    };
    using Texts = std::vector<std::string>;
    Update(0xA, 0xB, 1, 2, 3);
    Update(0xC, 0xD);
    FeedChunk(sdes, {0xB, {{1, "bob"}}});
    Update(0xA, 0xB, 100, 5, 6);
    FeedChunk(sdes, {0xB, {{1, "robert"}}});  // after the last report: not shown
    FeedChunk(sdes, {0xC, {{1, "carol"}}});
    EXPECT_EQ(peek(0), (Texts{" (A)", "bob (B)", "100", "5", "6", "3"}));
    EXPECT_EQ(peek(1), (Texts{" (C)", " (D)", "0", "0", "0", "1"}));
    EXPECT_FALSE(sentRows.IsMade(0));
    EXPECT_FALSE(sentRows.IsMade(1));
    // Read the usual way, a row is made once and reads the same.
    EXPECT_EQ(Row(0), (Texts{" (A)", "bob (B)", "100", "5", "6"}));
    EXPECT_EQ(sentRows.GetCellImage(0, int(ReportColumn::Sender)), kLossImageRed);
    EXPECT_TRUE(sentRows.IsMade(0));
    // Key texts change in the record of a made row and in the table for an unmade one.
    Update(0xA, 0xB, 0);
    Update(0xC, 0xD, 0, 0, 9);
    EXPECT_EQ(peek(0), (Texts{" (A)", "robert (B)", "0", "0", "0", "1"}));
    EXPECT_EQ(peek(1), (Texts{"carol (C)", " (D)", "0", "0", "9", "1"}));
    EXPECT_FALSE(sentRows.IsMade(1));
    // Rows that went and came back start from their new report.
    for (int row = 0; row < Rows(); ++row) sentRows.SetRowData(row, 121);
    table.Age();
    ASSERT_EQ(Rows(), 0);
    Update(0xC, 0xD, -1, 0, 0);
    EXPECT_EQ(peek(0), (Texts{"carol (C)", " (D)", "", "", "", "0"}));
}

// A view may read a row the moment it is told of it; what it reads then is
// the row's report, and the row reads the same afterwards.
TEST_F(ReportBlockTableTest, AViewReadingANewRowAtOnceReadsItsReport) {
    struct Reader : RowModelObserver {
        const RowModel* rows = nullptr;
        std::vector<std::vector<std::string>> seen;
        void BeginInsertRows(int, int) override {}
        void EndInsertRows() override { seen.push_back(RowTexts(*rows, rows->rowCount() - 1)); }
        void BeginRemoveRows(int, int) override {}
        void EndRemoveRows() override {}
        void BeginInsertColumns(int, int) override {}
        void EndInsertColumns() override {}
        void CellsChanged(int, int, int, int) override {}
        void BeginRowsRearranged() override {}
        void EndRowsRearranged(const std::vector<int>&) override {}
        void RowStateChanged(int) override {}
        void RepaintNow() override {}
    } reader;
    reader.rows = &sentRows;
    FeedChunk(sdes, {2, {{1, "bob"}}});
    sentRows.SetObserver(&reader);
    Update(1, 2, 10, 3, 7);
    Update(3, 4, -1, 0, 0);
    sentRows.SetObserver(nullptr);
    using Texts = std::vector<std::string>;
    const std::vector<Texts> expected = {{" (1)", "bob (2)", "10", "3", "7"}, {" (3)", " (4)", "", "", ""}};
    EXPECT_EQ(reader.seen, expected);
    EXPECT_EQ(Row(0), expected[0]);
    EXPECT_EQ(Row(1), expected[1]);
}

TEST_F(ReportBlockTableTest, ViewsAreToldOfTheCellsThatChange) {
    struct Calls : RowModelObserver {
        std::vector<std::string> cells;
        void BeginInsertRows(int, int) override {}
        void EndInsertRows() override {}
        void BeginRemoveRows(int, int) override {}
        void EndRemoveRows() override {}
        void BeginInsertColumns(int, int) override {}
        void EndInsertColumns() override {}
        void CellsChanged(int r0, int r1, int c0, int c1) override {
            cells.push_back(std::to_string(r0) + "-" + std::to_string(r1) + " " + std::to_string(c0) + "-" +
                            std::to_string(c1));
        }
        void BeginRowsRearranged() override {}
        void EndRowsRearranged(const std::vector<int>&) override {}
        void RowStateChanged(int) override {}
        void RepaintNow() override {}
    } calls;
    Update(1, 2, 10, 3, 7);
    sentRows.SetObserver(&calls);
    Update(1, 2, 10, 3, 7);   // the same figures: nothing shown changes
    Update(1, 2, 10, 4, 7);   // the disc stays green
    Update(1, 2, 200, 4, 7);  // red
    // A new CNAME, whether the row was made yet or not: the key text that changed.
    for (int made = 0; made < 2; ++made) {
        if (made) EXPECT_EQ(Cell(0, ReportColumn::Fraction), "200");
        EXPECT_EQ(sentRows.IsMade(0), made == 1);
        FeedChunk(sdes, {2, {{1, made ? "b2" : "b1"}}});
        Update(1, 2, 200, 4, 7);
    }
    sentRows.SetObserver(nullptr);
    EXPECT_EQ(calls.cells,
              (std::vector<std::string>{"0-0 2-4", "0-0 0-4", "0-0 1-1", "0-0 1-1"}));
    EXPECT_EQ(Row(0), (std::vector<std::string>{" (1)", "b2 (2)", "200", "4", "7"}));
    EXPECT_EQ(sentRows.GetCellImage(0, int(ReportColumn::Sender)), kLossImageRed);
}

TEST_F(ReportBlockTableTest, NewPairsAppendAndUpdatedRowsKeepTheirPlace) {
    Update(1, 2);
    Update(3, 4);
    Update(2, 1);
    sentRows.SetRowData(0, 50);
    Update(1, 2, 9);
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(Cell(0, ReportColumn::Fraction), "9");
    EXPECT_EQ(sentRows.GetRowData(0), 0u);  // its age starts again
    EXPECT_EQ(Cell(2, ReportColumn::Sender), " (2)");
}

TEST_F(ReportBlockTableTest, AgingAtTheLimitAndAdjacentRowsGoTogether) {
    for (uint32_t i = 1; i <= 5; ++i) Update(i, 0);
    const uint32_t ages[] = {120, 121, 121, 0, 500};
    for (int i = 0; i < 5; ++i) sentRows.SetRowData(i, ages[i]);
    table.Age();
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(0, ReportColumn::Sender), " (1)");
    EXPECT_EQ(sentRows.GetRowData(0), 121u);
    EXPECT_EQ(Cell(1, ReportColumn::Sender), " (4)");
    EXPECT_EQ(sentRows.GetRowData(1), 1u);
    EXPECT_EQ(table.FindRow(2, 0), -1);
    EXPECT_EQ(table.FindRow(4, 0), 1);
    // A deleted pair comes back as a new last row.
    Update(2, 0);
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(table.FindRow(2, 0), 2);
}

TEST_F(ReportBlockTableTest, IndexFindsWhatTheLinearSearchFindsAfterRowsMove) {
    // Rows are moved by sorts on several columns and by deletions above
    // them; every later report must still land in its pair's row.
    for (uint32_t i = 0; i < 40; ++i) Update(i * 7919 % 97, i % 5, int32_t(i), int32_t(i), i);
    auto check = [&](const char* after) {
        for (uint32_t i = 0; i < 40; ++i) {
            const uint32_t first = i * 7919 % 97, second = i % 5;
            EXPECT_EQ(table.FindRow(first, second), LinearFind(sentRows, first, second)) << after << " " << i;
        }
    };
    sentRows.SortByColumn(int(ReportColumn::Sender), false);
    check("sort by sender");
    sentRows.SortByColumn(int(ReportColumn::Fraction), true);
    check("sort by fraction");
    for (int i = 0; i < Rows(); i += 3) sentRows.SetRowData(i, 121);
    table.Age();
    check("aging");
    const int rows = Rows();
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t first = i * 7919 % 97, second = i % 5;
        const int before = LinearFind(sentRows, first, second);
        Update(first, second, 200, 1, 1);
        if (before >= 0) {
            EXPECT_EQ(LinearFind(sentRows, first, second), before);
        }
        EXPECT_EQ(Cell(LinearFind(sentRows, first, second), ReportColumn::Fraction), "200");
    }
    EXPECT_EQ(Rows(), 40);
    EXPECT_EQ(rows, 26);
}

TEST_F(ReportBlockTableTest, FiguresAndAgesLandInTheirPairsRowAfterRowsMove) {
    // Each pair's figures are its own number, so a report written into
    // another pair's row shows.
    auto pair = [](uint32_t i) { return std::pair<uint32_t, uint32_t>(i * 7919 % 97 + 1, i % 5); };
    for (uint32_t i = 0; i < 30; ++i) Update(pair(i).first, pair(i).second, int32_t(i), int32_t(i), i);
    auto check = [&](const char* after, uint32_t bump) {
        for (int row = 0; row < Rows(); ++row) sentRows.SetRowData(row, 50);
        for (uint32_t i = 0; i < 30; ++i) {
            const auto [first, second] = pair(i);
            const int row = LinearFind(sentRows, first, second);
            if (row < 0) continue;
            Update(first, second, int32_t(i + bump), int32_t(i), i);
            EXPECT_EQ(Cell(row, ReportColumn::Fraction), std::to_string(i + bump)) << after << " " << i;
            EXPECT_EQ(Cell(row, ReportColumn::Jitter), std::to_string(i)) << after << " " << i;
            EXPECT_EQ(sentRows.GetRowData(row), 0u) << after << " " << i;
        }
        for (int row = 0; row < Rows(); ++row) EXPECT_EQ(sentRows.GetRowData(row), 0u) << after << " " << row;
    };
    check("no move", 0);
    sentRows.SortByColumn(int(ReportColumn::Jitter), false);
    check("sort", 100);
    for (int row = 0; row < Rows(); row += 4) sentRows.SetRowData(row, 121);
    table.Age();
    ASSERT_EQ(Rows(), 22);
    check("aging", 150);
    // Pairs that went come back in new rows, reusing what the table kept for those gone.
    for (uint32_t i = 0; i < 30; ++i) Update(pair(i).first, pair(i).second, 7, 7, 7);
    ASSERT_EQ(Rows(), 30);
    for (uint32_t i = 0; i < 30; ++i)
        EXPECT_EQ(Cell(LinearFind(sentRows, pair(i).first, pair(i).second), ReportColumn::TotalLost), "7");
    check("return", 200);
}

// What the lookahead leaves for a pair may be out of date by the pair's turn:
// its entry gone and taken by another pair, or never found. A report lands in
// its own pair's row whatever the hint says.
TEST_F(ReportBlockTableTest, ReportsLandInTheirRowWhateverTheHintSays) {
    Update(1, 10, 1);
    Update(2, 10, 2);
    PairHint hintForFirst = ReportBlockTable::HintFor(1, 10);
    for (int step = 0; step < 3; ++step) table.Prefetch(1, 10, step, sdes, hintForFirst);
    ASSERT_NE(hintForFirst.entry, PairHint::kNoEntry);
    // (1, 10) ages out and (3, 10) takes its entry.
    sentRows.SetRowData(0, 121);
    table.Age();
    Update(3, 10, 3);
    ASSERT_EQ(Rows(), 2);

    const struct {
        uint32_t first;
        PairHint hint;
        int32_t fraction;
        const char* what;
    } cases[] = {
        {1, hintForFirst, 51, "an entry another pair has now"},
        {3, hintForFirst, 53, "the entry, found for another pair"},
        {2, ReportBlockTable::HintFor(2, 10), 52, "no entry found yet"},
        {2, PairHint{ReportBlockTable::HintFor(2, 10).hash, 1000}, 62, "an entry past the end"},
    };
    for (const auto& c : cases) {
        table.UpdateReportBlockRow(c.first, 10, c.fraction, 0, 0, sdes, &c.hint);
        const int row = LinearFind(sentRows, c.first, 10);
        ASSERT_GE(row, 0) << c.what;
        EXPECT_EQ(table.FindRow(c.first, 10), row) << c.what;
        EXPECT_EQ(Cell(row, ReportColumn::Fraction), DecimalText(c.fraction).view()) << c.what;
    }
    EXPECT_EQ(Rows(), 3);  // (1, 10) is back, in a row of its own
    EXPECT_EQ(Cell(LinearFind(sentRows, 2, 10), ReportColumn::Fraction), "62");
    EXPECT_EQ(Cell(LinearFind(sentRows, 3, 10), ReportColumn::Fraction), "53");
}

}  // namespace
}  // namespace kestrine
