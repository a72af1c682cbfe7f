// SPDX-License-Identifier: Apache-2.0
#include "dump/dump_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "dump/dump_formatter.h"

namespace kestrine {
namespace {

// Packets of one byte go into DumpText through Add, and what it returns is compared with BlockOf,
// which formats the same byte directly with FormatDumpBlock, so the expectations follow the
// formatter's layout. Index 0 is the newest block, and an index past the oldest gives an empty
// string or 0. Blocks are formatted when read, so the tests mix adds with reads and check that
// text, sizes and counters still agree after slots are reused.
std::string BlockOf(uint8_t b) {
    std::string block;
    const uint8_t bytes[] = {b};
    FormatDumpBlock(bytes, block);
    return block;
}

void Add(DumpText& dump, uint8_t b) {
    const uint8_t bytes[] = {b};
    dump.AddPacket(bytes);
}

TEST(DumpText, NewestFirstAndTextIsTheBlocksInOrder) {
    DumpText dump;
    EXPECT_EQ(dump.Text(), "");
    Add(dump, 1);
    Add(dump, 2);
    Add(dump, 3);
    ASSERT_EQ(dump.BlockCount(), 3u);
    EXPECT_EQ(dump.Block(0), BlockOf(3));
    EXPECT_EQ(dump.Block(2), BlockOf(1));
    EXPECT_EQ(dump.Block(3), "");
    EXPECT_EQ(dump.Text(), BlockOf(3) + BlockOf(2) + BlockOf(1));
    EXPECT_EQ(dump.TextSize(), dump.Text().size());
}

TEST(DumpText, KeepsTheNewestBlocksAndCountsWhatCameAndWent) {
    DumpText dump(3);
    for (uint8_t b = 1; b <= 3; ++b) Add(dump, b);
    EXPECT_EQ(dump.blocksDropped(), 0u);
    // Packets 4 and 5 push 1 and 2 out of the full dump, which leaves 5, 4 and 3, with five added
    // and two dropped.
    for (uint8_t b = 4; b <= 5; ++b) Add(dump, b);
    ASSERT_EQ(dump.BlockCount(), 3u);
    EXPECT_EQ(dump.Text(), BlockOf(5) + BlockOf(4) + BlockOf(3));
    EXPECT_EQ(dump.TextSize(), dump.Text().size());
    EXPECT_EQ(dump.blocksAdded(), 5u);
    EXPECT_EQ(dump.blocksDropped(), 2u);
}

// Blocks are formatted when read; a slot that is read, reused and read again
// must show its new packet, and the size must not depend on what was read.
TEST(DumpText, ReadingBetweenAddsAlwaysShowsTheCurrentBlocks) {
    DumpText dump(2);
    for (uint8_t b = 1; b <= 6; ++b) {
        Add(dump, b);
        ASSERT_EQ(dump.Block(0), BlockOf(b));
        // Checking even passes only keeps out b = 1, when there is no second block yet.
        if (b % 2 == 0) {
            ASSERT_EQ(dump.Block(1), BlockOf(uint8_t(b - 1)));
        }
        ASSERT_EQ(dump.TextSize(), dump.Text().size());
    }
    const uint8_t longer[40] = {7};
    dump.AddPacket(longer);
    // The 40-byte packet takes the place of block 5, so the size must add up blocks of different
    // lengths.
    EXPECT_EQ(dump.TextSize(), BlockOf(6).size() + DumpBlockSize(40));
    EXPECT_EQ(dump.Text().size(), dump.TextSize());
}

// A block is formatted once, when first read; laying blocks out by their
// line counts formats none.
TEST(DumpText, FormatsOnlyTheBlocksReadAndEachOnce) {
    DumpText dump(4);
    for (uint8_t b = 1; b <= 6; ++b) Add(dump, b);
    const uint8_t longer[40] = {};
    dump.AddPacket(longer);
    EXPECT_EQ(dump.BlockLines(0), 4u);
    EXPECT_EQ(dump.BlockLines(3), 2u);
    // The bound is four, so index 4 is the first one past the oldest block.
    EXPECT_EQ(dump.BlockLines(4), 0u);
    EXPECT_EQ(dump.BlockSize(0), DumpBlockSize(40));
    EXPECT_EQ(dump.BlockSize(4), 0u);
    EXPECT_EQ(dump.blocksFormatted(), 0u);
    dump.Block(1);
    dump.Block(1);
    EXPECT_EQ(dump.blocksFormatted(), 1u);
    Add(dump, 8);  // the read block stays formatted
    // The block read at index 1 has moved to index 2 and must not be formatted again.
    dump.Block(2);
    EXPECT_EQ(dump.blocksFormatted(), 1u);
    dump.Text();
    // Text reads all four blocks, but one was already formatted: 1 + 3 = 4.
    EXPECT_EQ(dump.blocksFormatted(), 4u);
}

// Each block keeps where its packet came from, by block number, while it is held.
TEST(DumpText, EachBlockKeepsWhereItCameFrom) {
    DumpText dump(2);
    const uint8_t bytes[] = {1};
    for (uint32_t i = 0; i < 3; ++i) dump.AddPacket(bytes, DumpBlockInfo{100 + i, i % 2 == 1, i});
    EXPECT_EQ(dump.InfoOfNumber(0), nullptr) << "dropped";
    ASSERT_NE(dump.InfoOfNumber(1), nullptr);
    EXPECT_EQ(dump.InfoOfNumber(1)->timeUs, 101u);
    EXPECT_TRUE(dump.InfoOfNumber(1)->sent);
    EXPECT_EQ(dump.InfoOfNumber(2)->flow, 2u);
    EXPECT_EQ(dump.InfoOfNumber(3), nullptr) << "not added yet";
}

TEST(DumpText, DefaultBoundIsTenThousandBlocks) {
    DumpText dump;
    for (int i = 0; i < 10'005; ++i) Add(dump, uint8_t(i));
    EXPECT_EQ(dump.BlockCount(), 10'000u);
    EXPECT_EQ(dump.Block(0), BlockOf(uint8_t(10'004)));
    // Of 10,005 packets the first five, 0 to 4, are gone, so the oldest is 5.
    EXPECT_EQ(dump.Block(9'999), BlockOf(uint8_t(5)));
    EXPECT_EQ(dump.TextSize(), 10'000 * BlockOf(0).size());
}

}  // namespace
}  // namespace kestrine
