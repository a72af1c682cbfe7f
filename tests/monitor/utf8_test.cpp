// SPDX-License-Identifier: Apache-2.0
#include "monitor/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrine {
namespace {

std::string Decode(std::vector<uint8_t> bytes) {
    std::string out = "stale";
    DecodeUtf8Replacing(bytes, out);
    return out;
}

// Each U+FFFD written as '?' to keep the expectations readable.
std::string Marked(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, "\xEF\xBF\xBD") == 0) {
            out += '?';
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

TEST(Utf8, WellFormedSequencesPassUnchanged) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {'a', 'b'},
        {0xC2, 0x80},              // U+0080
        {0xDF, 0xBF},              // U+07FF
        {0xE0, 0xA0, 0x80},        // U+0800
        {0xED, 0x9F, 0xBF},        // U+D7FF, the last before the surrogates
        {0xEE, 0x80, 0x80},        // U+E000, the first after them
        {0xEF, 0xBF, 0xBF},        // U+FFFF
        {0xF0, 0x90, 0x80, 0x80},  // U+10000
        {0xF4, 0x8F, 0xBF, 0xBF},  // U+10FFFF
    };
    for (const auto& bytes : cases) EXPECT_EQ(Decode(bytes), std::string(bytes.begin(), bytes.end()));
}

// The examples of the Unicode Standard, chapter 3, "U+FFFD Substitution of
// Maximal Subparts" and its tables 3-8 to 3-11.
TEST(Utf8, OneReplacementPerMaximalSubpartAsTheStandardShows) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* marked;
    };
    const Case cases[] = {
        {"the running example",
         {0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64},
         "a???b?c??d"},
        {"3-8 non-shortest forms", {0xC0, 0xAF, 0xE0, 0x80, 0xBF, 0xF0, 0x81, 0x82, 0x41}, "????????A"},
        {"3-9 surrogates", {0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF, 0xED, 0xAF, 0x41}, "????????A"},
        {"3-10 other ill-formed sequences", {0xF4, 0x91, 0x92, 0x93, 0xFF, 0x41, 0x80, 0xBF, 0x42}, "?????A??B"},
        {"3-11 truncated sequences", {0xE1, 0x80, 0xE2, 0xF0, 0x91, 0x92, 0xF1, 0xBF, 0x41}, "????A"},
        {"a sequence cut by the end of the text", {0x41, 0xF0, 0x90, 0x80}, "A?"},
    };
    for (const auto& c : cases) EXPECT_EQ(Marked(Decode(c.bytes)), c.marked) << c.what;
}

TEST(Utf8, LongestItemOfInvalidBytesGivesOneReplacementEach) {
    const std::string text = Decode(std::vector<uint8_t>(255, 0xFF));
    EXPECT_EQ(Marked(text), std::string(255, '?'));
}

}  // namespace
}  // namespace kestrine
