// SPDX-License-Identifier: Apache-2.0
// Rows, columns, item data, colours and row states of the table's row model.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "tests/listctrl/recording_observer.h"
#include "listctrl/row_model.h"

using namespace kestrine;

namespace {

// Exercises a RowModel on its own, with no view attached, by changing the table and reading it
// back through its getters. Fill builds the starting table for the tests that need ready cells.
// Where notifications matter, a RecordingObserver is attached, usually after Fill so that building
// the table is not recorded, and its lines are compared in order. Such an observer is declared
// after its model and so is destroyed first, which is why these tests detach it with
// SetObserver(nullptr) before they end.
constexpr Colour kText = Rgb(1, 2, 3);
constexpr Colour kWindow = Rgb(250, 251, 252);
constexpr Colour kTint = Rgb(165, 255, 198);

// A table of `rows` rows and `columns` columns whose cells read "r,c".
void Fill(RowModel& m, int rows, int columns) {
    // Colours come first because a row's cells take the system colours in force when the row is
    // inserted. Columns come before rows because SetCellText fails for a column that does not
    // exist yet.
    m.SetSystemColours(kText, kWindow);
    for (int c = 0; c < columns; ++c) m.InsertColumn(c, "col" + std::to_string(c), Align::Left, 50);
    for (int r = 0; r < rows; ++r) {
        m.InsertRow(r, std::to_string(r) + ",0");
        // InsertRow has already set the text of column 0, so this loop starts at 1.
        for (int c = 1; c < columns; ++c) m.SetCellText(r, c, std::to_string(r) + "," + std::to_string(c));
    }
}

TEST(RowModel, NewRowHasZeroItemDataAndSystemColoursInEveryCell) {
    RowModel m;
    Fill(m, 2, 3);
    m.SetSystemColours(Rgb(9, 9, 9), Rgb(8, 8, 8));  // later system colours apply to later entries only
    EXPECT_EQ(m.InsertRow(1, "new"), 1);
    EXPECT_EQ(m.GetRowData(1), 0u);
    // Row 0 went in under the old colours and must keep them: a cell holds its colours from
    // insertion and does not look them up on reading.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m.GetCellTextColor(1, c), Rgb(9, 9, 9));
        EXPECT_EQ(m.GetCellBackground(1, c), Rgb(8, 8, 8));
        EXPECT_EQ(m.GetCellTextColor(0, c), kText);
        EXPECT_EQ(m.GetCellBackground(0, c), kWindow);
    }
    EXPECT_EQ(m.GetCellText(1, 0), "new");
    EXPECT_EQ(m.GetCellText(2, 0), "1,0");  // the old row 1 moved down
    // A record holds its own row index, so an insertion has to renumber the records below it as
    // well as move them.
    EXPECT_EQ(m.Record(2)->row, 2);
}

TEST(RowModel, IndexesOutsideTheTableFailWithTheirDocumentedResults) {
    RowModel m;
    // Valid rows are 0 to 2 and valid columns 0 to 1, so row 3 and column 2 are the first indexes
    // past the end.
    Fill(m, 3, 2);
    // Gives row 0 a value that is not the failure result, so that a stray write to it would show
    // at the end.
    m.SetRowData(0, 7);
    struct Case {
        const char* name;
        // Results of different types are widened to long long so that one table can hold them. The
        // lambdas capture the model by reference and run only in the loop below, one after another
        // on the same table.
        std::function<long long()> call;
        long long expected;
    };
    const Case cases[] = {
        {"InsertRow negative", [&] { return m.InsertRow(-1, "x"); }, -1},
        {"InsertColumn negative", [&] { return m.InsertColumn(-1, "x", Align::Left); }, -1},
        {"SetCellText row = count", [&] { return m.SetCellText(3, 0, "x"); }, 0},
        {"SetCellText row -1", [&] { return m.SetCellText(-1, 0, "x"); }, 0},
        {"SetCellText column = count", [&] { return m.SetCellText(0, 2, "x"); }, 0},
        {"GetRowData row = count", [&] { return (long long)m.GetRowData(3); }, 0},
        {"SetRowData row = count", [&] { return m.SetRowData(3, 5); }, 0},
        {"SetRowData row -1", [&] { return m.SetRowData(-1, 5); }, 0},
        {"SetCellImage row = count", [&] { return m.SetCellImage(3, 0, 1); }, 0},
        {"SetCellImage column -1", [&] { return m.SetCellImage(0, -1, 1); }, 0},
        {"DeleteRow row = count", [&] { return m.DeleteRow(3, true); }, 0},
        {"DeleteRow row -1", [&] { return m.DeleteRow(-1, false); }, 0},
        {"SetRowState row = count", [&] { return m.SetRowState(3, RowState::Selected); }, 0},
        {"GetCellText outside is empty",
         [&] { return (long long)m.GetCellText(3, 0).size() + m.GetCellText(0, 5).size(); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
    // Nothing above changed the table.
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.ColumnCount(), 2);
    EXPECT_EQ(m.GetRowData(0), 7u);
    EXPECT_EQ(m.GetCellText(2, 1), "2,1");
    EXPECT_EQ(m.CountRows(RowState::Selected), 0);
    // An unknown column gives a description with an empty title, so asking for one needs no range
    // check first.
    EXPECT_EQ(m.Column(9).title, "");
}

TEST(RowModel, InsertRowBeyondTheEndAppends) {
    RowModel m;
    Fill(m, 2, 1);
    // The result is the index really used, 2, and not the 10 asked for; a caller that goes on to
    // fill the row must use the result.
    EXPECT_EQ(m.InsertRow(10, "tail"), 2);
    EXPECT_EQ(m.GetCellText(2, 0), "tail");
}

TEST(RowModel, InsertColumnShiftsColourEntriesWithTheirColumns) {
    RowModel m;
    Fill(m, 2, 3);
    // Row -1 tints the column in every row. Columns 1 and 2 get different colours so that a shift
    // that mixed them up would show.
    m.SetCellBackground(-1, 1, kTint, false);
    m.SetCellBackground(-1, 2, Rgb(7, 7, 7), false);
    EXPECT_EQ(m.InsertColumn(1, "new", Align::Right, 40), 1);
    // Old columns 1 and 2 are now 2 and 3 and bring their tints along; the new column 1 starts
    // with the system colours even in rows that existed before it.
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(m.GetCellBackground(r, 0), kWindow);
        EXPECT_EQ(m.GetCellBackground(r, 1), kWindow);
        EXPECT_EQ(m.GetCellTextColor(r, 1), kText);
        EXPECT_EQ(m.GetCellBackground(r, 2), kTint);
        EXPECT_EQ(m.GetCellBackground(r, 3), Rgb(7, 7, 7));
    }
    EXPECT_EQ(m.Column(1).title, "new");
    EXPECT_EQ(m.Column(1).align, Align::Right);
    EXPECT_EQ(m.Column(2).title, "col1");
}

TEST(RowModel, DeleteRowWithSelectNextKeepsTheSelectionOnTheRowMovingUp) {
    RowModel m;
    Fill(m, 3, 1);
    ASSERT_EQ(m.DeleteRow(0, true), 1);
    EXPECT_EQ(m.GetCellText(0, 0), "1,0");
    // The selection is expected on index 0, where the old row 1 now stands, and not on index 1,
    // where it stood before the deletion.
    EXPECT_TRUE(m.GetRowState(0) & RowState::Selected);
    // The last row has no next row: nothing else gets selected.
    m.SetRowState(0, RowState::Unselected);
    // Row 0 was unselected just before, so any selection counted below could only come from this
    // deletion.
    ASSERT_EQ(m.DeleteRow(1, true), 1);
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.CountRows(RowState::Selected), 0);
}

TEST(RowModel, CountAndDeleteRowsByMask) {
    RowModel m;
    // An empty table is a valid input for both calls and gives 0, even for the mask that takes
    // every row.
    EXPECT_EQ(m.CountRows(RowState::All), 0);
    EXPECT_EQ(m.DeleteRows(RowState::All), 0);
    Fill(m, 5, 2);
    m.SetRowState(1, RowState::Selected);
    m.SetRowState(3, RowState::Selected | RowState::Checked);
    m.SetRowState(4, RowState::Checked | RowState::Focused);
    struct Case {
        uint32_t mask;
        int count;
    };
    // Flags in a mask must all hold for a row to count. Selected with Checked finds only row 3,
    // although rows 1, 3 and 4 have one or the other; Checked with Unchecked can never match.
    // Unfocused with Unchecked finds rows 0, 1 and 2. All takes every row whatever else is set,
    // while 0 takes none.
    const Case cases[] = {
        {RowState::All, 5},
        {0, 0},
        {RowState::All | RowState::Selected, 5},
        {RowState::Selected, 2},
        {RowState::Unselected, 3},
        {RowState::Selected | RowState::Checked, 1},
        {RowState::Checked | RowState::Unchecked, 0},
        {RowState::Focused, 1},
        {RowState::Unfocused | RowState::Unchecked, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(m.CountRows(c.mask), c.count) << "mask " << c.mask;

    // A zero mask must delete nothing; reading it as "no condition" would empty the table.
    EXPECT_EQ(m.DeleteRows(0), 0);
    EXPECT_EQ(m.DeleteRows(RowState::Checked), 2);  // rows 3 and 4
    ASSERT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.GetCellText(2, 0), "2,0");
    EXPECT_EQ(m.Record(2)->row, 2);
    EXPECT_EQ(m.DeleteRows(RowState::All), 3);
    EXPECT_EQ(m.rowCount(), 0);
}

TEST(RowModel, SetRowStateAppliesFlagsInOrderAndFocusIsExclusive) {
    RowModel m;
    Fill(m, 3, 1);
    RecordingObserver obs;
    m.SetObserver(&obs);
    // A request without flags returns 0 and tells the observer nothing.
    EXPECT_EQ(m.SetRowState(1, 0), 0);
    EXPECT_TRUE(obs.calls.empty());
    // An untouched row reports the "off" flag of each pair instead of 0, so a state can be
    // compared with a mask from either side.
    EXPECT_EQ(m.GetRowState(1), RowState::Unselected | RowState::Unchecked | RowState::Unfocused);

    EXPECT_NE(m.SetRowState(1, RowState::Selected | RowState::Focused), 0);
    EXPECT_EQ(m.GetRowState(1), RowState::Selected | RowState::Unchecked | RowState::Focused);
    EXPECT_NE(m.SetRowState(2, RowState::Focused | RowState::Checked), 0);
    // Focusing row 2 takes the focus from row 1 but leaves its selection alone.
    EXPECT_EQ(m.GetRowState(1), RowState::Selected | RowState::Unchecked | RowState::Unfocused);
    EXPECT_EQ(m.GetRowState(2), RowState::Unselected | RowState::Checked | RowState::Focused);
    // Each pair applies its "on" flag first, so asking for both leaves it off.
    EXPECT_NE(m.SetRowState(2, RowState::Selected | RowState::Unselected | RowState::Checked | RowState::Unchecked), 0);
    EXPECT_EQ(m.GetRowState(2) & (RowState::Selected | RowState::Checked), 0u);
    EXPECT_EQ(m.Record(2)->stateImage, 1);
    // One line per successful call, naming the row asked for. Row 1 lost its focus to row 2
    // without a "State 1" of its own, so a view cannot rely on this call alone to learn of a lost
    // focus.
    EXPECT_EQ(obs.calls, (std::vector<std::string>{"State 1", "State 2", "State 2"}));
    m.SetObserver(nullptr);
}

TEST(RowModel, SortStateIsForgottenOnlyByInsertRowAndSetCellText) {
    RowModel m;
    Fill(m, 3, 2);
    struct Case {
        const char* name;
        std::function<void()> call;
        bool forgets;
    };
    // The cases run in this order on one table, so each starts from what the earlier ones left.
    // Writing the same text, or failing on row 9, still forgets the sort. The new column goes in
    // at 2, behind the sorted column 1, whose index therefore stays right.
    const Case cases[] = {
        {"SetCellText", [&] { m.SetCellText(0, 1, "changed"); }, true},
        {"SetCellText same text", [&] { m.SetCellText(0, 1, m.GetCellText(0, 1)); }, true},
        {"SetCellText failing", [&] { m.SetCellText(9, 1, "x"); }, true},
        {"InsertRow", [&] { m.InsertRow(0, "x"); }, true},
        {"DeleteRow", [&] { m.DeleteRow(0, false); }, false},
        {"SetRowData", [&] { m.SetRowData(0, 3); }, false},
        {"SetCellImage", [&] { m.SetCellImage(0, 0, 1); }, false},
        {"SetCellBackground", [&] { m.SetCellBackground(0, 0, kTint, true); }, false},
        {"InsertColumn", [&] { m.InsertColumn(2, "c", Align::Left); }, false},
        {"DeleteRows", [&] { m.DeleteRows(RowState::Selected); }, false},
    };
    for (const Case& c : cases) {
        // Sorts again before each case, descending on column 1, because the forgotten state is
        // column -1 and ascending: both values then differ from the remembered ones.
        ASSERT_TRUE(m.SortByColumn(1, false));
        c.call();
        EXPECT_EQ(m.sortColumn(), c.forgets ? -1 : 1) << c.name;
        // The flag doubles as the expected direction: forgetting resets it to ascending,
        // remembering keeps the false passed above.
        EXPECT_EQ(m.sortAscending(), c.forgets) << c.name;
    }
}

TEST(RowModel, SetCellBackgroundWidensInvalidIndexesToTheWholeRowOrColumn) {
    struct Case {
        int row, column;
        std::vector<std::pair<int, int>> changed;  // cells expected to be tinted
        const char* observed;
    };
    // Valid rows are 0 to 2 and valid columns 0 to 3. An index outside widens its own axis only,
    // so (2, -1) tints row 2 and (-1, 3) tints column 3. With both outside the whole table is
    // tinted, which the empty list stands for.
    const Case cases[] = {
        {2, 3, {{2, 3}}, "Cells 2-2 3-3"},
        {2, -1, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}, "Cells 2-2 0-3"},
        {-1, 3, {{0, 3}, {1, 3}, {2, 3}}, "Cells 0-2 3-3"},
        {3, 1, {{0, 1}, {1, 1}, {2, 1}}, "Cells 0-2 1-1"},  // row = row count means every row
        {-1, 4, {}, "Cells 0-2 0-3"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh model, or tints from the case before would remain.
        RowModel m;
        Fill(m, 3, 4);
        RecordingObserver obs;
        m.SetObserver(&obs);
        EXPECT_EQ(m.SetCellBackground(c.row, c.column, kTint, true), 1);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 4; ++col) {
                // Starts true for an empty list, so every cell is expected to be tinted; otherwise
                // only a listed cell turns it true.
                bool expected = c.changed.empty();
                for (auto [er, ec] : c.changed) expected |= er == r && ec == col;
                EXPECT_EQ(m.GetCellBackground(r, col), expected ? kTint : kWindow)
                    << "call " << c.row << "," << c.column << " cell " << r << "," << col;
            }
        // However many cells change, the observer gets one range, followed by the repaint that the
        // last argument asked for.
        EXPECT_EQ(obs.calls, (std::vector<std::string>{c.observed, "Repaint"}));
        m.SetObserver(nullptr);
    }
}

TEST(RowModel, SetCellBackgroundColourMinusOneAndRedrawFlag) {
    RowModel m;
    Fill(m, 2, 2);
    RecordingObserver obs;
    m.SetObserver(&obs);
    // The 0 goes with the redraw flag being off and is no sign of failure: the observer is still
    // told that the whole table changed.
    EXPECT_EQ(m.SetCellBackground(-1, -1, kTint, false), 0);
    EXPECT_EQ(obs.calls, (std::vector<std::string>{"Cells 0-1 0-1"}));  // no repaint asked for
    // Moves the window colour away from kWindow, so the next check can tell a fresh lookup from
    // the colour the cell was created with.
    m.SetSystemColours(kText, Rgb(4, 5, 6));
    m.SetCellBackground(0, 1, -1, false);
    EXPECT_EQ(m.GetCellBackground(0, 1), Rgb(4, 5, 6));  // the window colour of the moment
    // Rows inserted later start plain, whatever was tinted before.
    m.SetCellBackground(-1, 1, kTint, false);
    m.InsertRow(2, "later");
    EXPECT_EQ(m.GetCellBackground(2, 1), Rgb(4, 5, 6));
    m.SetObserver(nullptr);
}

TEST(RowModel, GridLinesKeepFullRowSelectionAndSubItemImages) {
    RowModel m;
    EXPECT_EQ(m.extendedStyle(), 0x22u);
    // The result is the style before the call, so switching the lines off below returns 0x23 while
    // leaving 0x22. Only the lowest bit may change.
    EXPECT_EQ(m.SetGridLines(true), 0x22u);
    EXPECT_EQ(m.extendedStyle(), 0x23u);
    EXPECT_EQ(m.SetGridLines(false), 0x23u);
    EXPECT_EQ(m.extendedStyle(), 0x22u);
}

TEST(RowModel, ItemDataMovesWithItsRowAndAgesInOnePass) {
    RowModel m;
    Fill(m, 6, 1);
    for (int r = 0; r < 6; ++r) m.SetRowData(r, uint32_t(r * 10));
    // Item data now reads 50, 40, 30, 20, 10, 0 from the top, so index 1 is the row of 40.
    m.SortByColumn(0, false);  // 5,0 first
    m.DeleteRow(1, false);     // the row of 40
    // Rows past 20 go; the others grow one older.
    const int removed = m.DeleteRowsWhereData([](uint32_t& data, int) {
        if (data > 20) return true;
        ++data;
        return false;
    });
    EXPECT_EQ(removed, 2);
    ASSERT_EQ(m.rowCount(), 3);
    const std::pair<const char*, uint32_t> expected[] = {{"2,0", 21}, {"1,0", 11}, {"0,0", 1}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(m.CellText(r, 0), expected[r].first);
        EXPECT_EQ(m.GetRowData(r), expected[r].second);
        EXPECT_EQ(m.Record(r)->row, r);
    }
}

// Deleting scattered rows in one pass leaves what deleting them run by run for
// an observer leaves: the same rows, in order, with their item data and indexes.
TEST(RowModel, ScatteredDeletionsLeaveTheSameRowsWithOrWithoutAnObserver) {
    // Position i says what happens to the row with item data i: "x.x.x." leaves 1, 3 and 5. The
    // patterns cover runs at either end, single rows and a table left empty.
    const char* const patterns[] = {"x.x.x.", "xx..xx", ".....x", "x.....", "xxxxxx", ".x..x."};
    for (const char* doomed : patterns) {
        RowModel alone, watched;
        RecordingObserver obs;
        watched.SetObserver(&obs);
        for (RowModel* m : {&alone, &watched}) {
            Fill(*m, 6, 2);
            for (int r = 0; r < 6; ++r) m->SetRowData(r, uint32_t(r));
            // The choice rests on item data and not on the row index, so it stays the same while
            // rows move up during the deletion.
            m->DeleteRowsWhereData([doomed](uint32_t& data, int) { return doomed[data] == 'x'; });
        }
        // Has to stop the test on a mismatch, since the loop below reads both tables up to the
        // count of the first.
        ASSERT_EQ(alone.rowCount(), watched.rowCount()) << doomed;
        for (int r = 0; r < alone.rowCount(); ++r) {
            EXPECT_EQ(alone.CellText(r, 1), watched.CellText(r, 1)) << doomed;
            EXPECT_EQ(alone.GetRowData(r), watched.GetRowData(r)) << doomed;
            EXPECT_EQ(alone.Record(r)->row, r) << doomed;
            EXPECT_EQ(doomed[alone.GetRowData(r)], '.') << doomed;
        }
        watched.SetObserver(nullptr);
    }
}

TEST(RowModel, ObserverIsToldEveryStructuralChangeAsRangedSteps) {
    RowModel m;
    RecordingObserver obs;
    // Attached before the first column, so the building of the table is recorded too.
    m.SetObserver(&obs);
    m.InsertColumn(0, "a", Align::Left);
    m.InsertRow(0, "x");
    m.InsertRow(1, "y");
    m.InsertRow(2, "z");
    m.SetCellText(1, 0, "y");  // same text: nothing to tell
    m.SetCellText(1, 0, "w");
    m.SetCellImage(2, 0, 3);
    m.SetRowState(0, RowState::Selected);
    m.SetRowState(2, RowState::Selected);
    m.DeleteRows(RowState::Selected);  // rows 0 and 2: removed bottom-up so every index is current
    // Ranges include both ends, and each Begin is closed by its End before the next step starts.
    // Rows 0 and 2 are not adjacent, so they take two removals; with row 2 gone first, index 0
    // still names the right row.
    const std::vector<std::string> expected = {
        "BeginInsertColumns 0-0",
        "EndInsertColumns",
        "BeginInsertRows 0-0",
        "EndInsertRows",
        "BeginInsertRows 1-1",
        "EndInsertRows",
        "BeginInsertRows 2-2",
        "EndInsertRows",
        "Cells 1-1 0-0",
        "Cells 2-2 0-0",
        "State 0",
        "State 2",
        "BeginRemoveRows 2-2",
        "EndRemoveRows",
        "BeginRemoveRows 0-0",
        "EndRemoveRows",
    };
    EXPECT_EQ(obs.calls, expected);
    EXPECT_EQ(m.GetCellText(0, 0), "w");
    m.SetObserver(nullptr);
}

}  // namespace
