// SPDX-License-Identifier: Apache-2.0
#include "dump/dump_formatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace kestrine {
namespace {

// Compares dump blocks with exact text for chosen inputs, then checks the size and line formulas
// against real output for lengths 0 to 500. The helper starts from old text, so a formatter that
// appended would fail.
std::string Format(const std::vector<uint8_t>& bytes) {
    std::string out = "stale text that must go";
    FormatDumpBlock(bytes, out);
    return out;
}

TEST(DumpFormatter, LayoutOfShortFullAndLongerPackets) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string block;
    };
    std::vector<uint8_t> sixteen(16);
    std::iota(sixteen.begin(), sixteen.end(), uint8_t(0x30));
    std::vector<uint8_t> twenty = sixteen;
    twenty.insert(twenty.end(), {0x41, 0x42, 0x0A, 0x7F});
    const std::string fullLine = "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 0123456789:;<=>?\r\n";
    // A full line has its text right after the last space, the shorter last line puts a tab
    // between; twenty bytes split into 16 and 4.
    const Case cases[] = {
        {"eight bytes", {0x80, 0xC9, 0x00, 0x01, 0x12, 0x34, 0x56, 0x78}, "80 C9 00 01 12 34 56 78 \t.....4Vx\r\n\r\n"},
        {"no bytes", {}, "\t\r\n\r\n"},
        {"sixteen bytes: the last line is a tab alone", sixteen, fullLine + "\t\r\n\r\n"},
        {"twenty bytes", twenty, fullLine + "41 42 0A 7F \tAB..\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const std::string block = Format(c.bytes);
        EXPECT_EQ(block, c.block) << c.what;
        EXPECT_EQ(block.size(), DumpBlockSize(c.bytes.size())) << c.what;
    }
}

TEST(DumpFormatter, ColumnShowsOnly28To7E) {
    // The bytes straddle both limits: 27 gives a dot but 28 a parenthesis, 7E a tilde but 7F a
    // dot.
    const std::string block = Format({0x20, 0x27, 0x28, 0x7E, 0x7F, 0xFF, 0x00});
    EXPECT_EQ(block, "20 27 28 7E 7F FF 00 \t..(~...\r\n\r\n");
}

TEST(DumpFormatter, SizeAndLineFormulasHoldForEveryLengthUpTo500) {
    std::vector<uint8_t> bytes;
    std::string out;
    for (size_t n = 0; n <= 500; ++n) {
        FormatDumpBlock(bytes, out);
        ASSERT_EQ(out.size(), DumpBlockSize(n)) << n;
        ASSERT_EQ(size_t(std::count(out.begin(), out.end(), '\n')), DumpBlockLines(n)) << n;
        // Appended after the checks, so each pass starts with n bytes. Values wrap at 256: n = 38
        // gives 266, stored as 0A, which would upset the line count if written raw.
        bytes.push_back(uint8_t(n * 7));
    }
}

}  // namespace
}  // namespace kestrine
