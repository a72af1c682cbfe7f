// SPDX-License-Identifier: Apache-2.0
#pragma once
// The hexadecimal text of one RTCP packet as the dump window shows it.
//
// Each full line is 16 groups "HH " followed at once by 16 column characters;
// the last line (always present, possibly empty) has a tab before its column
// characters, and the block ends with CR LF CR LF so that an empty line
// separates it from the next, older block. Column characters are the bytes
// 0x28 to 0x7E as themselves, every other byte as '.'.

#include <cstdint>
#include <span>
#include <string>

namespace kestrine {

// Replaces `out` with the block of `bytes`. Reuses `out`'s storage.
void FormatDumpBlock(std::span<const uint8_t> bytes, std::string& out);

// The number of characters FormatDumpBlock makes for `size` bytes.
size_t DumpBlockSize(size_t size);

// The number of line breaks (CR LF) in that block, the empty line after it
// included: a window can lay blocks out without formatting them.
size_t DumpBlockLines(size_t size);

}  // namespace kestrine
