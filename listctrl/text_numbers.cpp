// SPDX-License-Identifier: Apache-2.0
#include "listctrl/text_numbers.h"

#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace kestrine {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns text.size() when nothing but blanks is left, so callers test the index before reading a
// character there.
size_t SkipSpace(std::string_view text, size_t i) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    return i;
}

size_t SkipDigits(std::string_view text, size_t i) {
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i;
}

// The user's locale may use ',' as the decimal point; the sort must not.
locale_t CLocale() {
    // Created on the first call and then shared by every later one; it is kept for the life of the
    // process.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return c;
}

}  // namespace

// Takes an optional '-' and 1 to 19 digits, with no '+' and no blanks, and leaves `value` alone on
// failure. Leading zeros count towards the 19.
bool ReadPlainInt64(std::string_view text, int64_t& value) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 19) return false;
    // 19 digits stay below 2^64, so the magnitude cannot wrap before the clamp.
    uint64_t magnitude = 0;
    for (const char c : digits) {
        if (!IsDigit(c)) return false;
        magnitude = magnitude * 10 + uint64_t(c - '0');
    }
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
    // Values outside the range clamp: "9223372036854775808" reads as the maximum. With a '-' the
    // same digits give the minimum, which is exact, and the negation below only sees magnitudes
    // that fit.
    if (!negative)
        value = magnitude > kMax ? std::numeric_limits<int64_t>::max() : int64_t(magnitude);
    else if (magnitude > kMax)
        value = std::numeric_limits<int64_t>::min();
    else
        value = -int64_t(magnitude);
    return true;
}

bool ReadHex32(std::string_view text, uint32_t& value) {
    size_t i = SkipSpace(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // "0x" counts as a prefix only before a digit; "0x" alone reads as 0 and stops at the 'x'.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0)
        i += 2;
    const size_t digits = i;
    uint64_t v = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) break;
        v = v * 16 + uint64_t(d);
        // Clamping at each step keeps v * 16 + 15 within 64 bits however long the text is. The
        // flag is still needed: negating the clamped value would turn "-100000000" into 1 instead
        // of 0xFFFFFFFF.
        if (v > 0xFFFFFFFFu) {
            overflow = true;
            v = 0xFFFFFFFFu;
        }
    }
    // At least one digit is required and nothing may follow the digits, not even a blank.
    if (i == digits || i != text.size()) return false;
    if (overflow)
        value = 0xFFFFFFFFu;
    else
        value = negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
    return true;
}

// The scan settles the accepted form before strtod_l converts, so "inf", "nan" and hexadecimal
// floats, which strtod_l would take, are refused.
bool ReadDecimal(std::string_view text, double& value) {
    const size_t start = SkipSpace(text, 0);
    size_t i = start;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t intEnd = SkipDigits(text, i);
    size_t end = intEnd;
    // Digits on either side of the point are enough: "5." and ".5" pass, "." does not.
    bool anyDigit = intEnd > i;
    if (end < text.size() && text[end] == '.') {
        const size_t fracEnd = SkipDigits(text, end + 1);
        anyDigit |= fracEnd > end + 1;
        end = fracEnd;
    }
    if (!anyDigit) return false;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t e = end + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        const size_t expEnd = SkipDigits(text, e);
        // For "1e", `end` stays at the 'e', so the whole text is refused below.
        if (expEnd > e) end = expEnd;  // an exponent without digits is not read
    }
    const bool toEnd = end == text.size();
    // The percent sign is dropped without scaling: "12.5%" reads as 12.5.
    const bool toPercent = end + 1 == text.size() && text[end] == '%';
    if (!toEnd && !toPercent) return false;
    // strtod_l needs a terminated string, which a string_view does not promise.
    const std::string number(text.substr(start, end - start));
    value = strtod_l(number.c_str(), nullptr, CLocale());
    return true;
}

}  // namespace kestrine
