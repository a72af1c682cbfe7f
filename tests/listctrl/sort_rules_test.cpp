// SPDX-License-Identifier: Apache-2.0
// The readings behind the sort's rules: hexadecimal and decimal numbers as the
// C library reads them (held to 32 bits, "C" locale), and ISO 8601 dates.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

#include "listctrl/row_model.h"
#include "listctrl/text_numbers.h"

using namespace kestrine;

namespace {

// Checks ReadHex32, ReadDecimal and ParseIsoDate one text at a time, without a table or a sort.
// Each table pairs a text with the value it must read as, or nullopt where the reader must return
// false. A reader has to consume the whole text, so a valid number followed by anything else is
// refused, except for one percent sign after a decimal.
TEST(SortRules, Hexadecimal) {
    // A minus sign wraps within 32 bits, so "-5" gives 2^32 - 5 = FFFFFFFB, but a magnitude too
    // large for 32 bits gives FFFFFFFF with either sign.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"0", 0u},
        {"1A2b", 0x1A2Bu},
        {"0x10", 0x10u},
        {"0X10", 0x10u},
        {"  \t+ff", 0xFFu},
        {"-5", 0xFFFFFFFBu},
        {"-0", 0u},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"100000000", 0xFFFFFFFFu},
        {"-100000000", 0xFFFFFFFFu},
        {"00000000000000000001", 1u},
        {"123456789", 0xFFFFFFFFu},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},  // reads "0" and stops at the 'x'
        {"0xg", std::nullopt},
        {"12 ", std::nullopt},
        {"1A2B3C4D)", std::nullopt},
        {"SSRC", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // No case expects this start value, so a reader that returns true without storing a result
        // fails the comparison.
        uint32_t value = 0xDEAD;
        EXPECT_EQ(ReadHex32(text, value), expected.has_value()) << '"' << text << '"';
        if (expected) {
            EXPECT_EQ(value, *expected) << '"' << text << '"';
        }
    }
    uint32_t value = 0;
    // The literal is split because "\02" would be read as a single octal escape. The length 3 is
    // passed since a view made from the pointer alone would end at the NUL.
    EXPECT_FALSE(ReadHex32(std::string_view("1\0"
                                            "2",
                                            3),
                           value));  // an embedded NUL is not the text's end
}

TEST(SortRules, Decimal) {
    // The percent sign is dropped without dividing, so "12%" is 12 and "1E-2%" is 0.01. Overflow
    // still counts as a number and gives HUGE_VAL.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"9.5", 9.5},
        {"12%", 12.0},
        {" -0.25", -0.25},
        {"+3", 3.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-2%", 0.01},
        {"1e", std::nullopt},  // the exponent needs digits; "1" then "e" is not the end
        {"12 %", std::nullopt},
        {"12%%", std::nullopt},
        {"%", std::nullopt},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1e999", HUGE_VAL},
    };
    for (const auto& [text, expected] : cases) {
        double value = -123;
        EXPECT_EQ(ReadDecimal(text, value), expected.has_value()) << '"' << text << '"';
        if (expected) {
            EXPECT_EQ(value, *expected) << '"' << text << '"';
        }
    }
}

TEST(SortRules, DecimalPointIsAPointWhateverTheUserLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because later setlocale calls may overwrite the string that previous points to.
    const std::string saved = previous ? previous : "C";
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"}) {
        // setlocale returns null for a locale that is not installed, and the && then keeps
        // localeconv from being asked about the wrong one.
        comma = std::setlocale(LC_NUMERIC, name) && std::string(std::localeconv()->decimal_point) == ",";
        if (comma) break;
    }
    if (!comma) {
        // The locale belongs to the whole process and GTEST_SKIP returns at once, so it is
        // restored first.
        std::setlocale(LC_NUMERIC, saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed; tools/setup.sh generates de_DE.UTF-8";
    }
    double value = 0;
    EXPECT_TRUE(ReadDecimal("2.5", value));
    EXPECT_EQ(value, 2.5);
    EXPECT_FALSE(ReadDecimal("2,5", value));
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SortRules, IsoDates) {
    // Whole days count from 1899-12-30, and the time is a fraction of a day: 06:00 adds 6 / 24 =
    // 0.25. A time alone falls on day 0, so "12:00" is 0.5.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1899-12-30", 0.0},
        {"1899-12-29", -1.0},
        {"1900-03-01", 61.0},
        {"2000-02-29", 36585.0},
        {"2024-01-09T06:00", 45300.25},
        {"2024-01-09 18:00:00", 45300.75},
        {"2024-01-09T00:00:00.5", 45300.0 + 0.5 / 86400},
        {"12:00", 0.5},
        {"23:59:59", 86399.0 / 86400},
        {"", std::nullopt},
        {"2023-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-1-9", std::nullopt},
        {"2024-01-09T", std::nullopt},
        {"2024-01-09T24:00", std::nullopt},
        {"2024-01-09Z", std::nullopt},
        {"2024-01-09 ", std::nullopt},
        {"12:60", std::nullopt},
        {"12:00:", std::nullopt},
        {"12:00:00.", std::nullopt},
        {"20240109", std::nullopt},
        {"cname (1A2B3C4D)", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        double moment = -1e9;
        EXPECT_EQ(ParseIsoDate(text, moment), expected.has_value()) << '"' << text << '"';
        if (expected) {
            // Fractions such as 0.5 / 86400 have no exact binary form, so a few units of rounding
            // are allowed here, unlike in the decimal test.
            EXPECT_DOUBLE_EQ(moment, *expected) << '"' << text << '"';
        }
    }
}

}  // namespace
