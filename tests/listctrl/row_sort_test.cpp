// SPDX-License-Identifier: Apache-2.0
// Sorting by a column: the comparison rules over mixed texts, the order the
// quicksort leaves equal texts in, and everything a row carries along.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "tests/listctrl/recording_observer.h"
#include "listctrl/row_model.h"
#include "listctrl/text_numbers.h"

using namespace kestrine;

namespace {

// A one-column table (plus a second column) whose row i has item data i.
void Load(RowModel& m, const std::vector<std::string>& texts) {
    m.InsertColumn(0, "key", Align::Left);
    m.InsertColumn(1, "other", Align::Left);
    for (size_t i = 0; i < texts.size(); ++i) {
        m.InsertRow(int(i), texts[i]);
        m.SetRowData(int(i), uint32_t(i));
        m.SetCellText(int(i), 1, "r" + std::to_string(i));
    }
}

std::vector<std::string> Texts(const RowModel& m) {
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.GetCellText(r, 0));
    return out;
}

std::vector<uint32_t> ItemData(const RowModel& m) {
    std::vector<uint32_t> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.GetRowData(r));
    return out;
}

TEST(RowSort, ComparisonRulesOverMixedTexts) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::vector<std::string> ascending;
    };
    const Case cases[] = {
        // Was 3, 12, -5 while the hexadecimal reading came first and took -5 as FFFFFFFB.
        {"plain integers by signed value", {"3", "-5", "12"}, {"-5", "3", "12"}},
        {"64-bit counters, held at the ends of the range",
         {"12000000000", "-5", "999999999", "3", "-9999999999999999999", "9999999999999999999"},
         {"-9999999999999999999", "-5", "3", "999999999", "12000000000", "9999999999999999999"}},
        {"hexadecimal with and without 0x", {"ff", "1A", "0x10"}, {"0x10", "1A", "ff"}},
        {"too large for 32 bits reads as FFFFFFFF",
         {"987654321", "99999999", "FFFFFFFE"},
         {"99999999", "FFFFFFFE", "987654321"}},
        {"percent ends a decimal number", {"12%", "9.5"}, {"9.5", "12%"}},
        {"a space before the percent is text", {"9.5", "12 %"}, {"12 %", "9.5"}},
        {"exponent", {"1e3", "999.5"}, {"999.5", "1e3"}},
        {"not all hexadecimal, no numbers: text", {"SSRC", "A0"}, {"A0", "SSRC"}},
        {"upper case before lower case",
         {"RTP", "RTCP", "Bad RTCP", "SR", "RR", "SDES", "BYE"},
         {"BYE", "Bad RTCP", "RR", "RTCP", "RTP", "SDES", "SR"}},
        {"empty text first", {"b", "", "5", "a"}, {"", "5", "a", "b"}},
        {"dates by moment, not by text",
         {"2024-01-09 09:00", "2024-01-09T08:00", "2023-12-31"},
         {"2023-12-31", "2024-01-09T08:00", "2024-01-09 09:00"}},
        {"decimal comma is no number here", {"1,5", "1.25"}, {"1,5", "1.25"}},
        {"bytes compare unsigned", {"\xC3\xA9t\xC3\xA9", "zoo", "Zoo"}, {"Zoo", "zoo", "\xC3\xA9t\xC3\xA9"}},
        {"prefix is smaller", {"xyz", "xy", "xyzw"}, {"xy", "xyz", "xyzw"}},
    };
    for (const Case& c : cases) {
        RowModel m;
        Load(m, c.texts);
        ASSERT_TRUE(m.SortByColumn(0, true)) << c.name;
        EXPECT_EQ(Texts(m), c.ascending) << c.name;
        std::vector<std::string> descending = c.ascending;
        std::reverse(descending.begin(), descending.end());
        ASSERT_TRUE(m.SortByColumn(0, false)) << c.name;
        EXPECT_EQ(Texts(m), descending) << c.name;
    }
}

TEST(RowSort, EqualTextsComeOutInTheQuicksortsOrder) {
    struct Case {
        std::vector<std::string> texts;
        bool ascending;
        std::vector<uint32_t> rows;  // old row indexes in their new order
    };
    const Case cases[] = {
        {{"x", "x", "x"}, true, {2, 1, 0}},
        {{"x", "x", "x", "x"}, true, {2, 3, 0, 1}},
        {{"2", "1", "2", "1"}, true, {3, 1, 0, 2}},
        {{"2", "1", "2", "1"}, false, {2, 0, 3, 1}},
        // 20 digits are no plain integer, so both read as FFFFFFFF. (123456789 and
        // 987654321 were such a pair until plain integers compared by value.)
        {{"10000000000000000000", "99999999999999999999"}, true, {1, 0}},
    };
    for (const Case& c : cases) {
        RowModel m;
        Load(m, c.texts);
        m.SortByColumn(0, c.ascending);
        EXPECT_EQ(ItemData(m), c.rows) << c.texts.size() << " rows, ascending " << c.ascending;
    }
}

// How the sort orders two texts, read from two-row sorts: the quicksort keeps a
// pair it finds in order and swaps one it finds equal or reversed.
int Order(const std::string& a, const std::string& b) {
    RowModel up, down;
    Load(up, {a, b});
    Load(down, {a, b});
    up.SortByColumn(0, true);
    down.SortByColumn(0, false);
    if (up.GetRowData(0) == 0) return -1;
    if (down.GetRowData(0) == 0) return 1;
    return 0;
}

TEST(RowSort, PlainIntegersCompareAsSigned64BitValuesBeforeTheOtherRules) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"3", "12", -1},
        {"123456789", "987654321", -1},  // equal as hexadecimal: both FFFFFFFF
        {"-5", "3", -1},                 // hexadecimal puts -5 after every positive number
        {"-12", "-5", -1},
        {"-1", "0", -1},
        {"9223372036854775806", "9223372036854775807", -1},
        {"9999999999999999999", "9223372036854775807", 0},  // held at the top of the range
        {"-9999999999999999999", "-9223372036854775808", 0},
        {"007", "7", 0},
        {"-0", "0", 0},
        // Not plain: the hexadecimal reading decides, and takes -5 as FFFFFFFB.
        {"-5", "1A", 1},
        {"9", "1A", -1},
        {"+5", "-5", -1},
        {" 5", "-5", -1},
        {"10000000000000000000", "-1", 0},  // 20 digits: both FFFFFFFF
        {"12 ", "3", -1},                   // no rule reads it: bytes
        {"", "-5", -1},                     // empty text is never a number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Order(c.a, c.b), c.order) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(Order(c.b, c.a), -c.order) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(RowSort, RowsCarryEverythingAlong) {
    RowModel m;
    Load(m, {"c", "a", "d", "b"});
    for (int r = 0; r < 4; ++r) {
        m.SetCellImage(r, 0, r);
        m.SetCellBackground(r, 1, Rgb(uint8_t(r), 0, 0), false);
    }
    m.SetRowState(0, RowState::Selected | RowState::Checked);
    m.SetRowState(2, RowState::Selected | RowState::Focused);
    RowRecord* recordOfD = m.Record(2);

    ASSERT_TRUE(m.SortByColumn(0, true));
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(ItemData(m), (std::vector<uint32_t>{1, 3, 0, 2}));
    for (int r = 0; r < 4; ++r) {
        const int old = int(m.GetRowData(r));
        EXPECT_EQ(m.GetCellText(r, 1), "r" + std::to_string(old));
        EXPECT_EQ(m.GetCellImage(r, 0), old);
        EXPECT_EQ(m.GetCellBackground(r, 1), Rgb(uint8_t(old), 0, 0));
        EXPECT_EQ(m.Record(r)->row, r);
    }
    EXPECT_EQ(m.GetRowState(2), RowState::Selected | RowState::Checked | RowState::Unfocused);  // old row 0, "c"
    EXPECT_EQ(m.GetRowState(3), RowState::Selected | RowState::Unchecked | RowState::Focused);  // old row 2, "d"
    EXPECT_EQ(m.CountRows(RowState::Selected), 2);
    EXPECT_EQ(m.CountRows(RowState::Focused), 1);
    EXPECT_EQ(recordOfD, m.Record(3));  // a record keeps its identity while it moves
    EXPECT_EQ(recordOfD->row, 3);
}

TEST(RowSort, OneRearrangementPerSortAndNoneForFewRowsOrABadColumn) {
    RowModel m;
    RecordingObserver obs;
    Load(m, {"b"});
    m.SetObserver(&obs);
    EXPECT_TRUE(m.SortByColumn(0, false));  // one row: state set, nothing moved
    EXPECT_EQ(m.sortColumn(), 0);
    EXPECT_FALSE(m.sortAscending());
    EXPECT_TRUE(obs.calls.empty());

    EXPECT_FALSE(m.SortByColumn(2, true));
    EXPECT_FALSE(m.SortByColumn(-1, true));
    EXPECT_EQ(m.sortColumn(), 0);
    EXPECT_FALSE(m.sortAscending());

    m.SetObserver(nullptr);
    m.InsertRow(1, "c");
    m.InsertRow(2, "a");
    m.SetObserver(&obs);
    EXPECT_TRUE(m.SortByColumn(0, true));
    EXPECT_EQ(obs.calls, (std::vector<std::string>{"BeginRearrange", "EndRearrange"}));
    EXPECT_EQ(obs.lastNewIndex, (std::vector<int>{1, 2, 0}));  // b, c, a -> a, b, c
    m.SetObserver(nullptr);
}

TEST(RowSort, SeparatorRowsSplitTheSortIntoSegments) {
    RowModel m;
    Load(m, {"b", "a", "--", "d", "c", "--", "--", "f", "e"});
    m.SetSeparatorText(std::string("--"));
    m.SortByColumn(0, true);
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"a", "b", "--", "c", "d", "--", "--", "e", "f"}));
    m.SetSeparatorText(std::nullopt);
    m.SortByColumn(0, true);
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"--", "--", "--", "a", "b", "c", "d", "e", "f"}));
}

TEST(RowSort, DateRuleIsPluggableAndNeverSeesAnEmptyPair) {
    RowModel m;
    Load(m, {"y", "", "x"});
    int calls = 0;
    m.SetDateParser([&](std::string_view text, double& moment) {
        ++calls;
        EXPECT_FALSE(text.empty());
        moment = text == "x" ? 2 : 1;  // every non-empty text is a date: "y" before "x"
        return true;
    });
    m.SortByColumn(0, true);
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"", "y", "x"}));
    EXPECT_LE(calls, 2);  // read once per row and sort
}

// The rules as the comparison reads them, parsed afresh on every call, and
// the quicksort recursing on both sides exactly as the steps are written. The
// table's sort must give the same order over any texts.
struct LiteralSort {
    const std::vector<std::string>& texts;
    bool ascending;

    static bool PlainInteger(const std::string& t, long long& value) {
        const size_t sign = t.starts_with('-') ? 1 : 0;
        const size_t digits = t.size() - sign;
        if (digits < 1 || digits > 19 || t.find_first_not_of("0123456789", sign) != std::string::npos) return false;
        value = std::strtoll(t.c_str(), nullptr, 10);  // holds out-of-range values at the ends
        return true;
    }

    int Compare(int a, int b) const {
        const std::string& ta = texts[size_t(a)];
        const std::string& tb = texts[size_t(b)];
        if (!ta.empty() && !tb.empty()) {
            long long ia, ib;
            if (PlainInteger(ta, ia) && PlainInteger(tb, ib)) return ia < ib ? -1 : ia > ib;
            uint32_t ha, hb;
            if (ReadHex32(ta, ha) && ReadHex32(tb, hb)) return ha < hb ? -1 : ha > hb;
            double da, db;
            if (ReadDecimal(ta, da) && ReadDecimal(tb, db)) return da < db ? -1 : da > db;
            if (ParseIsoDate(ta, da) && ParseIsoDate(tb, db)) return da < db ? -1 : da > db;
        }
        const int c = ta.compare(tb);  // char_traits<char>::compare is unsigned, like memcmp
        return c < 0 ? -1 : c > 0;
    }

    void Sort(std::vector<int>& a, int lo, int hi) const {
        int i = lo, j = hi;
        const int p = a[size_t((lo + hi) / 2)];
        do {
            if (ascending) {
                while (Compare(a[size_t(i)], p) < 0) ++i;
                while (Compare(a[size_t(j)], p) > 0) --j;
            } else {
                while (Compare(a[size_t(i)], p) > 0) ++i;
                while (Compare(a[size_t(j)], p) < 0) --j;
            }
            if (j < i) break;
            if (i != j) std::swap(a[size_t(i)], a[size_t(j)]);
            ++i;
            --j;
        } while (i <= j);
        if (lo < j) Sort(a, lo, j);
        if (i < hi) Sort(a, i, hi);
    }
};

TEST(RowSort, MatchesTheLiteralAlgorithmOnRandomMixedTexts) {
    const char* pool[] = {"",
                          "0",
                          "7",
                          "-5",
                          "12",
                          "ff",
                          "FF",
                          "0x1A",
                          "1e3",
                          "9.5",
                          "12%",
                          "12 %",
                          "-0.5",
                          "abc",
                          "SSRC",
                          "2024-01-09",
                          "2024-01-09T08:00",
                          "10:15",
                          "1,5",
                          " 42",
                          "+3",
                          "inf",
                          "007",
                          "123456789",
                          "-9999999999999999999",
                          "10000000000000000000"};
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> texts(size_t(5 + random() % 300));
        for (auto& t : texts) t = pool[random() % std::size(pool)];
        for (bool ascending : {true, false}) {
            RowModel m;
            Load(m, texts);
            ASSERT_TRUE(m.SortByColumn(0, ascending));
            std::vector<int> expected(texts.size());
            for (size_t i = 0; i < expected.size(); ++i) expected[i] = int(i);
            LiteralSort{texts, ascending}.Sort(expected, 0, int(expected.size()) - 1);
            std::vector<uint32_t> expectedData(expected.begin(), expected.end());
            ASSERT_EQ(ItemData(m), expectedData) << "round " << round << " ascending " << ascending;
            ASSERT_EQ(m.lastSortHeapsorts(), 0) << "round " << round << " ascending " << ascending;
        }
    }
}

// The rank each row's text needs so that every partition of the ascending
// sort splits one row off: each range's middle row is its smallest, and the
// partition swaps it to the range's start.
std::vector<int> PivotKillerRanks(int rows) {
    std::vector<int> at(static_cast<size_t>(rows)), rank(static_cast<size_t>(rows));
    for (int p = 0; p < rows; ++p) at[size_t(p)] = p;
    for (int lo = 0; lo < rows; ++lo) {
        const int mid = (lo + rows - 1) / 2;
        rank[size_t(at[size_t(mid)])] = lo;
        std::swap(at[size_t(lo)], at[size_t(mid)]);
    }
    return rank;
}

TEST(RowSort, TablesCraftedAgainstTheMiddlePivotAreFinishedByHeapsort) {
    for (int rows : {64, 100, 256}) {
        for (bool ascending : {true, false}) {
            // Mirrored ranks defeat the descending sort the same way.
            std::vector<std::string> texts;
            for (int rank : PivotKillerRanks(rows)) {
                const int r = ascending ? rank : rows - 1 - rank;
                texts.push_back("peer-" + std::to_string(1000 + r) + "@example.org");
            }
            std::vector<std::string> sorted = texts;
            std::sort(sorted.begin(), sorted.end());
            if (!ascending) std::reverse(sorted.begin(), sorted.end());

            RowModel crafted;
            Load(crafted, texts);
            ASSERT_TRUE(crafted.SortByColumn(0, ascending));
            EXPECT_EQ(Texts(crafted), sorted) << rows << " rows, ascending " << ascending;
            for (int r = 0; r < rows; ++r) EXPECT_EQ(texts[crafted.GetRowData(r)], crafted.GetCellText(r, 0));
            EXPECT_EQ(crafted.lastSortHeapsorts(), 1) << rows << " rows, ascending " << ascending;

            // The same texts in an ordinary order never reach the budget.
            std::shuffle(texts.begin(), texts.end(), std::mt19937(unsigned(rows)));
            RowModel shuffled;
            Load(shuffled, texts);
            shuffled.SortByColumn(0, ascending);
            EXPECT_EQ(Texts(shuffled), sorted);
            EXPECT_EQ(shuffled.lastSortHeapsorts(), 0) << rows << " rows, ascending " << ascending;
        }
    }
}

}  // namespace
