// SPDX-License-Identifier: Apache-2.0
#include "dump/dump_formatter.h"

namespace kestrine {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr size_t kBytesPerLine = 16;

// 0x20..0x27 are shown as dots too: the column starts at '('.
char ColumnChar(uint8_t b) { return b >= 0x28 && b <= 0x7E ? char(b) : '.'; }

}  // namespace

size_t DumpBlockSize(size_t size) {
    const size_t fullLines = size / kBytesPerLine;
    // 3 characters per byte in the hex part, 1 in the column, CR LF per full
    // line, then the tab and CR LF CR LF of the last line.
    return size * 4 + fullLines * 2 + 5;
}

size_t DumpBlockLines(size_t size) { return size / kBytesPerLine + 2; }

void FormatDumpBlock(std::span<const uint8_t> bytes, std::string& out) {
    out.clear();
    out.reserve(DumpBlockSize(bytes.size()));
    char column[kBytesPerLine];
    size_t inLine = 0;
    for (const uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
        out.push_back(' ');
        column[inLine++] = ColumnChar(b);
        if (inLine == kBytesPerLine) {
            out.append(column, kBytesPerLine);
            out.append("\r\n");
            inLine = 0;
        }
    }
    out.push_back('\t');
    out.append(column, inLine);
    out.append("\r\n\r\n");
}

}  // namespace kestrine
