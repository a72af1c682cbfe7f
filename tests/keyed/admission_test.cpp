// SPDX-License-Identifier: Apache-2.0
#include "keyed/admission.h"

#include <gtest/gtest.h>

#include <map>

namespace kestrine {
namespace {

// A table of keys and how often each came, bounded by an Admission as the
// monitor's tables are.
struct Table {
    explicit Table(size_t limit) : admission(limit) {}
    Admission admission;
    std::map<uint64_t, int> seen;

    // True when the key has an entry after it came.
    bool Come(uint64_t key) {
        if (auto it = seen.find(key); it != seen.end()) {
            ++it->second;
            return true;
        }
        bool seenTwice = false;
        const auto seenOnce = [this](uint64_t k) {
            const auto it = seen.find(k);
            return it != seen.end() && it->second == 1;
        };
        if (!admission.Admit(key, seen.size(), seenTwice, seenOnce, [this](uint64_t victim) { seen.erase(victim); }))
            return false;
        seen[key] = seenTwice ? 2 : 1;
        if (!seenTwice) admission.Added(key, seenOnce);
        return true;
    }
};

TEST(Admission, BelowTheLimitEveryKeyIsTakenAndNothingIsRemembered) {
    Table table(100);
    for (uint64_t k = 0; k < 100; ++k) EXPECT_TRUE(table.Come(k));
    EXPECT_EQ(table.admission.leftOut(), 0u);
}

// At the limit a new key takes the place of the oldest entry seen once;
// entries seen more than once are never pushed out, and with none seen
// once the key is left out, counted once however often it comes.
TEST(Admission, AtTheLimitOnlyEntriesSeenOnceMakeRoom) {
    Table table(4);
    for (uint64_t k : {1, 2, 3, 4}) table.Come(k);
    table.Come(1);
    table.Come(3);  // 1 and 3 report again
    EXPECT_TRUE(table.Come(10));  // pushes out 2, the oldest seen once
    EXPECT_EQ(table.seen.count(2), 0u);
    EXPECT_TRUE(table.Come(11));  // then 4
    EXPECT_EQ(table.seen.count(4), 0u);
    EXPECT_TRUE(table.Come(12));  // then 10
    EXPECT_EQ(table.seen.count(1) + table.seen.count(3), 2u);
    table.Come(11);
    table.Come(12);
    EXPECT_FALSE(table.Come(13));  // all four seen twice
    EXPECT_FALSE(table.Come(13));
    EXPECT_FALSE(table.Come(13));
    EXPECT_EQ(table.seen.size(), 4u);
    EXPECT_EQ(table.admission.leftOut(), 4u) << "2, 4 and 10 pushed out, 13 left out once";
}

// A spray of keys never seen again fills the table's room for newcomers,
// and a key that comes back (a stream's second report) is taken as seen
// twice, however many keys came between, and then stays.
TEST(Admission, ASprayCannotPushOutWhatReportsAgain) {
    constexpr size_t kLimit = 1000;
    Table table(kLimit);
    for (uint64_t real = 0; real < 100; ++real) {
        table.Come(real);
        table.Come(real);
    }
    const uint64_t newcomer = 1'000'000'000;
    uint64_t spray = 1 << 20;
    for (int cycle = 0; cycle < 10; ++cycle) {
        for (int i = 0; i < 100'000; ++i) table.Come(spray++);
        if (cycle == 2) {
            EXPECT_TRUE(table.Come(newcomer));
        }
        if (cycle == 8) {
            EXPECT_TRUE(table.Come(newcomer)) << "its second report";
        }
        for (uint64_t real = 0; real < 100; ++real) ASSERT_TRUE(table.Come(real)) << real;
        table.admission.Aged();
        ASSERT_LE(table.seen.size(), kLimit);
    }
    EXPECT_EQ(table.seen.count(newcomer), 1u);
    for (int i = 0; i < 100'000; ++i) table.Come(spray++);
    EXPECT_EQ(table.seen.count(newcomer), 1u) << "seen twice: not pushed out";
    EXPECT_GT(table.admission.leftOut(), 900'000u);
}

TEST(Admission, ClearForgetsTheCount) {
    Table table(1);
    table.Come(1);
    table.Come(1);
    table.Come(2);
    EXPECT_EQ(table.admission.leftOut(), 1u);
    table.admission.Clear();
    EXPECT_EQ(table.admission.leftOut(), 0u);
}

TEST(RecentKeys, RememberedForAtLeastOneTurnAndAtMostTwo) {
    RecentKeys recent;
    EXPECT_FALSE(recent.made());
    recent.Note(7);
    EXPECT_TRUE(recent.made());
    EXPECT_TRUE(recent.Seen(7));
    EXPECT_FALSE(recent.Seen(8));
    for (int i = 0; i < 12; ++i) recent.Aged();  // one turn
    EXPECT_TRUE(recent.Seen(7));
    for (int i = 0; i < 12; ++i) recent.Aged();  // and another
    EXPECT_FALSE(recent.Seen(7));
}

// The filters start small and grow as notes come, forgetting none: a spray
// that starts at once is remembered whole from its first note. A quiet
// turn brings them back to their smallest size.
TEST(RecentKeys, FiltersGrowWithTheirNotesAndForgetNoneOnTheWay) {
    RecentKeys recent;
    constexpr uint64_t kKeys = 1'500'000;
    recent.Note(0);
    const size_t smallest = recent.currentBits();
    for (uint64_t key = 1; key < kKeys; ++key) recent.Note(key * 0x9E3779B97F4A7C15ull);
    EXPECT_GE(recent.currentBits(), 16 * kKeys);
    uint64_t missed = 0;
    for (uint64_t key = 1; key < kKeys; ++key) missed += !recent.Seen(key * 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(missed, 0u);
    for (int i = 0; i < 12; ++i) recent.Aged();  // a turn: the new filter has room for the last
    EXPECT_GE(recent.currentBits(), 16 * kKeys);
    EXPECT_TRUE(recent.Seen(0));
    for (int i = 0; i < 12; ++i) recent.Aged();  // a quiet turn
    EXPECT_EQ(recent.currentBits(), smallest);
    EXPECT_FALSE(recent.Seen(0));
}

}  // namespace
}  // namespace kestrine
