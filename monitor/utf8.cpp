// SPDX-License-Identifier: Apache-2.0
#include "monitor/utf8.h"

namespace kestrine {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

struct LeadRule {
    int length;          // bytes of the whole sequence; 0 when the byte cannot lead
    uint8_t secondLow;   // the second byte's range, which rules out overlong
    uint8_t secondHigh;  // forms, surrogates and values above U+10FFFF
};

LeadRule RuleOf(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

}  // namespace

void DecodeUtf8Replacing(std::span<const uint8_t> bytes, std::string& out) {
    out.clear();
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            // Runs of ASCII, which is nearly every text, go over whole.
            size_t end = i + 1;
            while (end < bytes.size() && bytes[end] < 0x80) ++end;
            out.append(reinterpret_cast<const char*>(bytes.data() + i), end - i);
            i = end;
            continue;
        }
        const LeadRule rule = RuleOf(lead);
        // Take the lead and as many fitting continuation bytes as there are;
        // a sequence cut short is one maximal subpart.
        size_t taken = 1;
        while (rule.length != 0 && taken < size_t(rule.length) && i + taken < bytes.size()) {
            const uint8_t b = bytes[i + taken];
            const bool fits = taken == 1 ? (b >= rule.secondLow && b <= rule.secondHigh) : (b >= 0x80 && b <= 0xBF);
            if (!fits) break;
            ++taken;
        }
        if (rule.length != 0 && taken == size_t(rule.length))
            out.append(reinterpret_cast<const char*>(bytes.data() + i), taken);
        else
            out.append(kReplacement);
        i += taken;
    }
}

}  // namespace kestrine
