// SPDX-License-Identifier: Apache-2.0
#include "monitor/source_table.h"

#include <gtest/gtest.h>

#include "monitor/forget_after.h"
#include "tests/monitor/monitor_fixture.h"

namespace kestrine {
namespace {

using namespace test;

// The sources through the whole path: chunks in records, the SDES table's
// rows as the window shows them.
struct SdesTableTest : ::testing::Test, MonitorFixture {
    RowModel& rows = sdes;
    const SourceTable& table = core.sources();

    void Feed(const Chunk& chunk) { MonitorFixture::Feed(0, Sdes({chunk})); }
    void Age() {
        core.AgeTables();
        Update();
    }
    std::string Cname(uint32_t ssrc) const {
        const SharedText& cname = table.Cname(ssrc);
        return cname ? *cname : std::string();
    }
    std::vector<std::string> Row(int row) const { return RowTexts(rows, row); }
    std::string Cell(int row, SdesColumn column) const { return test::Cell(rows, row, column); }
    int Rows() const { return rows.CountRows(RowState::All); }
    void AgeTimes(int n) {
        for (int i = 0; i < n; ++i) Age();
    }
};

using Texts = std::vector<std::string>;

// A chunk that changes no text still counts as setting the row's texts: the
// table is unsorted afterwards, as after any cell text is set.
TEST_F(SdesTableTest, EveryChunkLeavesTheTableUnsortedWhateverItChanged) {
    Feed({0xA, {{1, "a"}}});
    Feed({0xB, {{1, "b"}}});
    const Chunk chunks[] = {{0xA, {{1, "a"}}}, {0xA, {}}, {0xB, {{2, "Bee"}}}, {0xB, {{8, "p"}}}};
    for (const Chunk& chunk : chunks) {
        ASSERT_TRUE(rows.SortByColumn(int(SdesColumn::Cname), false));
        ASSERT_EQ(rows.sortColumn(), int(SdesColumn::Cname));
        Feed(chunk);
        EXPECT_EQ(rows.sortColumn(), -1);
        EXPECT_TRUE(rows.sortAscending());
    }
    EXPECT_EQ(Row(0), (Texts{"B", "b", "Bee", "", "", "", "", ""}));
    EXPECT_EQ(Row(1), (Texts{"A", "a", "", "", "", "", "", ""}));
}

TEST_F(SdesTableTest, ItemsAccumulateInTheRecordAndTheRowShowsThemAll) {
    Feed({0xABC, {{1, "alice@host"}}});
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0), (Texts{"ABC", "alice@host", "", "", "", "", "", ""}));
    EXPECT_EQ(rows.GetRowData(0), 0xABCu);

    Feed({0xABC, {{2, "Alice"}, {3, "a@b"}, {4, "123"}, {5, "here"}, {6, "tool"}, {7, "note"}}});
    EXPECT_EQ(Row(0), (Texts{"ABC", "alice@host", "Alice", "a@b", "123", "here", "tool", "note"}));

    Feed({0xABC, {{3, ""}, {8, "private"}, {9, "unknown"}}});
    EXPECT_EQ(Row(0), (Texts{"ABC", "alice@host", "Alice", "", "123", "here", "tool", "note"}));
    EXPECT_EQ(core.FindSdesRecord(0xABC)->priv, "private");
    EXPECT_EQ(Rows(), 1);
}

TEST_F(SdesTableTest, SsrcTextsAndUtf8) {
    Feed({0, {{1, "\xC3\xA9t\xC3\xA9"}}});
    Feed({0xFFFFFFFF, {{1, "bad \xFF byte"}}});
    EXPECT_EQ(Cell(0, SdesColumn::Ssrc), "0");
    EXPECT_EQ(Cell(0, SdesColumn::Cname), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Cell(1, SdesColumn::Ssrc), "FFFFFFFF");
    EXPECT_EQ(Cell(1, SdesColumn::Cname), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(Cname(0xFFFFFFFF), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(table.Cname(0x1234), nullptr);
    // The same bytes again, or the text they decoded to, change no CNAME:
    // the streams keep sharing the one text. Bytes that decode otherwise do.
    const std::string* shared = table.Cname(0xFFFFFFFF).get();
    Feed({0xFFFFFFFF, {{1, "bad \xFF byte"}}});
    Feed({0xFFFFFFFF, {{1, "bad \xEF\xBF\xBD byte"}}});
    EXPECT_EQ(table.Cname(0xFFFFFFFF).get(), shared);
    Feed({0xFFFFFFFF, {{1, "bad \xEF\xBF byte"}}});  // a cut sequence: one replacement, then the space
    EXPECT_EQ(Cname(0xFFFFFFFF), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(table.Cname(0xFFFFFFFF).get(), shared);
    Feed({0xFFFFFFFF, {{1, "bad \xC3\xA9 byte"}}});
    EXPECT_EQ(Cell(1, SdesColumn::Cname), "bad \xC3\xA9 byte");
    EXPECT_NE(table.Cname(0xFFFFFFFF).get(), shared);
}

TEST_F(SdesTableTest, RowGoesAfter601CyclesAndTheRecordStays) {
    Feed({0xA, {{1, "a"}, {2, "Anna"}}});
    Feed({0xB, {{1, "b"}}});
    AgeTimes(600);
    EXPECT_EQ(core.FindSdesRecord(0xA)->age, 600);
    Age();  // 600 becomes 601, the row stays
    EXPECT_EQ(core.FindSdesRecord(0xA)->age, 601);
    ASSERT_EQ(Rows(), 2);
    Feed({0xB, {{1, "b"}}});  // B is refreshed and stays
    Age();                    // A's record is above the limit: its row goes
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, SdesColumn::Ssrc), "B");
    ASSERT_NE(core.FindSdesRecord(0xA), nullptr);
    EXPECT_EQ(core.FindSdesRecord(0xA)->age, 601);
    EXPECT_EQ(Cname(0xA), "a");
    AgeTimes(5);
    EXPECT_EQ(core.FindSdesRecord(0xA)->age, 601);  // no cycle changes it any more

    Feed({0xA, {{4, "555"}}});  // back, at the end, with what was remembered
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(1), (Texts{"A", "a", "Anna", "", "555", "", "", ""}));
    EXPECT_EQ(core.FindSdesRecord(0xA)->age, 0);
}

// Aging skips the cycles in which no source can change: against the rules
// applied to every source in every cycle, with sources that send chunks at
// their own pace, stop, and come back after they stopped showing.
TEST_F(SdesTableTest, SourcesStopShowingAndAreForgottenInTheirOwnCycle) {
    struct Expected {
        uint64_t lastChunk = 0;
        bool known = false;
        bool shown = false;
    };
    constexpr uint32_t kSources = 5;
    Expected expected[kSources + 1];
    for (uint64_t cycle = 1; cycle <= 12'000; ++cycle) {
        core.AgeTables();
        for (Expected& e : expected) {
            if (e.shown && cycle - 1 - e.lastChunk > 600) e.shown = false;
            if (e.known && !e.shown && cycle >= e.lastChunk + kForgetAfterCycles) e.known = false;
        }
        for (uint32_t ssrc = 1; ssrc <= kSources; ++ssrc) {
            const uint64_t pace = 150 * ssrc + 37;
            if (cycle % pace != 0 || (cycle > 2'000 && cycle < 2'000 + 700 * ssrc)) continue;
            if (cycle > 4'000 && ssrc % 2 == 0) continue;
            Feed({ssrc, {{1, "c"}}});
            expected[ssrc] = {cycle, true, true};
        }
        for (uint32_t ssrc = 1; ssrc <= kSources; ++ssrc) {
            const Source* source = table.Find(ssrc);
            ASSERT_EQ(source != nullptr, expected[ssrc].known) << ssrc << " in cycle " << cycle;
            if (source) ASSERT_EQ(source->shown, expected[ssrc].shown) << ssrc << " in cycle " << cycle;
        }
    }
    EXPECT_EQ(table.size(), 3u);  // the even ones stopped at 4,000 and were forgotten
}

TEST_F(SdesTableTest, SortedRowsAreStillFoundAndNeverDoubled) {
    for (uint32_t ssrc = 1; ssrc <= 20; ++ssrc) Feed({ssrc * 0x1111, {{1, "c" + std::to_string(ssrc)}}});
    rows.SortByColumn(int(SdesColumn::Cname), false);
    for (uint32_t ssrc = 1; ssrc <= 20; ++ssrc) {
        int before = -1;
        for (int i = 0; i < Rows(); ++i)
            if (rows.GetRowData(i) == ssrc * 0x1111) before = i;
        Feed({ssrc * 0x1111, {{2, "n" + std::to_string(ssrc)}}});
        ASSERT_EQ(Rows(), 20);
        EXPECT_EQ(Cell(before, SdesColumn::Name), "n" + std::to_string(ssrc));
    }
}

TEST_F(SdesTableTest, ClearDropsRecordsAndRows) {
    Feed({0xA, {{1, "a"}}});
    core.ClearCapturedData();
    Update();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(core.SdesRecordCount(), 0u);
    Feed({0xA, {{2, "n"}}});
    EXPECT_EQ(Row(0), (Texts{"A", "", "n", "", "", "", "", ""}));
}

}  // namespace
}  // namespace kestrine
