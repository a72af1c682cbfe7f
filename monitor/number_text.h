// SPDX-License-Identifier: Apache-2.0
#pragma once
// The number formats of the tables: "%X" for SSRCs, "%d" and "%u" for
// figures and counts, written without allocating (the result fits a small
// buffer).

#include <cstdint>
#include <string_view>

namespace kestrine {

struct NumberText {
    char buffer[24]{};
    uint8_t size = 0;
    std::string_view view() const { return {buffer, size}; }
};

// Upper-case hexadecimal without leading zeros; 0 gives "0".
NumberText HexText(uint32_t value);
// Signed decimal.
NumberText DecimalText(int32_t value);
// Unsigned decimal, up to 20 digits.
NumberText UnsignedText(uint64_t value);

}  // namespace kestrine
