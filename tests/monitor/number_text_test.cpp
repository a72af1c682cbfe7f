// SPDX-License-Identifier: Apache-2.0
#include "monitor/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>

namespace kestrine {
namespace {

// Against printf's "%d" and "%X", at every change of length and sign and at
// random values in between.
TEST(NumberText, WritesWhatPrintfWrites) {
    std::vector<int64_t> values = {0,           1, 9, 10, 99, 100, -1, -9, -10, INT32_MAX, INT32_MIN, INT32_MIN + 1,
                                   0xFFFFFFFFll};
    for (int64_t p = 10; p <= 10'000'000'000ll; p *= 10) values.insert(values.end(), {p - 1, p, -p + 1, -p});
    for (int64_t p = 16; p <= 0x100000000ll; p *= 16) values.insert(values.end(), {p - 1, p});
    std::mt19937 random(1);
    for (int i = 0; i < 2000; ++i) values.push_back(int64_t(random()));
    char expected[24];
    for (const int64_t v : values) {
        std::snprintf(expected, sizeof expected, "%d", int32_t(v));
        ASSERT_EQ(DecimalText(int32_t(v)).view(), expected) << v;
        std::snprintf(expected, sizeof expected, "%X", uint32_t(v));
        ASSERT_EQ(HexText(uint32_t(v)).view(), expected) << v;
    }
}

}  // namespace
}  // namespace kestrine
