// SPDX-License-Identifier: Apache-2.0
#pragma once
// Turning the bytes of an SDES item into UTF-8 text for the tables.

#include <cstdint>
#include <span>
#include <string>

namespace kestrine {

// Replaces `out` with `bytes` decoded as UTF-8. Each maximal subpart of an
// ill-formed sequence becomes one U+FFFD, as the Unicode Standard recommends,
// so the same bytes always give the same text. Reuses `out`'s storage.
void DecodeUtf8Replacing(std::span<const uint8_t> bytes, std::string& out);

}  // namespace kestrine
