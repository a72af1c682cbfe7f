#include "number_text.h"

#include <charconv>

namespace kestrine {

NumberText HexText(uint32_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    char reversed[8];
    int n = 0;
    do {
        reversed[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    NumberText text;
    while (n > 0) text.buffer[text.size++] = reversed[--n];
    return text;
}

NumberText DecimalText(int32_t value) {
    NumberText text;
    const auto result = std::to_chars(text.buffer, text.buffer + sizeof text.buffer, value);
    text.size = uint8_t(result.ptr - text.buffer);
    return text;
}

}  // namespace kestrine
