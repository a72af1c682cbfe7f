#include "number_text.h"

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
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    unsigned __int128 chars = 0;  // the first character in the lowest byte
    uint8_t n = 0;
    do {
        chars = chars << 8 | uint8_t('0' + magnitude % 10);
        magnitude /= 10;
        ++n;
    } while (magnitude != 0);
    if (value < 0) {
        chars = chars << 8 | uint8_t('-');
        ++n;
    }
    NumberText text;
    const uint64_t low = uint64_t(chars), high = uint64_t(chars >> 64);
    std::memcpy(text.buffer, &low, sizeof low);
    std::memcpy(text.buffer + sizeof low, &high, sizeof text.buffer - sizeof low);
    text.size = n;
    return text;
}

}  // namespace kestrine
