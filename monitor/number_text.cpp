// SPDX-License-Identifier: Apache-2.0
#include "monitor/number_text.h"

#include <array>
#include <charconv>
#include <cstring>

namespace kestrine {

// Both texts are built in a register and stored whole: a text stored a byte
// at a time and then read back as wider words (returning the struct, comparing
// it with a cell) stalls the processor on every read, which once made these
// two functions the costliest part of a report block.

NumberText HexText(uint32_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    uint64_t chars = 0;  // the first character in the lowest byte
    uint8_t n = 0;
    do {
        chars = chars << 8 | uint8_t(kDigits[value & 0xF]);
        value >>= 4;
        ++n;
    } while (value != 0);
    NumberText text;
    std::memcpy(text.buffer, &chars, sizeof chars);
    text.size = n;
    return text;
}

NumberText DecimalText(int32_t value) {
    // "00" to "99", the first digit in the lower byte: two digits a step.
    static constexpr auto kPairs = [] {
        std::array<uint16_t, 100> pairs{};
        for (int i = 0; i < 100; ++i) pairs[size_t(i)] = uint16_t(('0' + i / 10) | ('0' + i % 10) << 8);
        return pairs;
    }();
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    unsigned __int128 chars = 0;  // the first character in the lowest byte
    uint8_t n = 0;
    while (magnitude >= 100) {
        chars = chars << 16 | kPairs[magnitude % 100];
        magnitude /= 100;
        n += 2;
    }
    if (magnitude >= 10) {
        chars = chars << 16 | kPairs[magnitude];
        n += 2;
    } else {
        chars = chars << 8 | uint8_t('0' + magnitude);
        ++n;
    }
    if (value < 0) {
        chars = chars << 8 | uint8_t('-');
        ++n;
    }
    NumberText text;
    const uint64_t low = uint64_t(chars), high = uint64_t(chars >> 64);
    std::memcpy(text.buffer, &low, sizeof low);
    std::memcpy(text.buffer + sizeof low, &high, sizeof high);
    text.size = n;
    return text;
}

NumberText UnsignedText(uint64_t value) {
    NumberText text;
    const auto end = std::to_chars(text.buffer, text.buffer + sizeof text.buffer, value).ptr;
    text.size = uint8_t(end - text.buffer);
    return text;
}

}  // namespace kestrine
