// SPDX-License-Identifier: Apache-2.0
#pragma once
// The number readings of the sort's comparison rules. The hexadecimal and
// decimal ones follow the C library's conversions in the "C" locale, whatever
// the user's locale, so that the same texts sort the same way everywhere.

#include <cstdint>
#include <string_view>

namespace kestrine {

// A plain decimal integer: an optional '-' then 1 to 19 digits and nothing
// else, so counters beyond 32 bits and negative values compare as numbers.
// A value outside the signed 64-bit range holds at that end, as strtoll does.
// False for any other text, including ones with spaces or a '+'.
bool ReadPlainInt64(std::string_view text, int64_t& value);

// strtoul with base 16, held to 32 bits: leading white space, one optional sign,
// an optional 0x or 0X, then hexadecimal digits, read to the end of the text.
// A minus sign negates modulo 2^32; a value beyond 32 bits reads as 0xFFFFFFFF.
// False when the text is not read to its end.
bool ReadHex32(std::string_view text, uint32_t& value);

// strtod over plain decimal notation (leading white space, optional sign, digits
// with an optional '.' fraction, optional exponent), read to the end of the text
// or up to a single '%' that is its last character. Infinities, NaN and
// hexadecimal floating forms are not numbers here.
bool ReadDecimal(std::string_view text, double& value);

}  // namespace kestrine
