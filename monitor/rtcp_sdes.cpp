#include "rtcp_sdes.h"

#include <cstring>

#include "byte_reader.h"

namespace kestrine {
namespace {

std::span<const uint8_t> UpToFirstZero(std::span<const uint8_t> text) {
    if (text.empty()) return text;
    const void* zero = std::memchr(text.data(), 0, text.size());
    return zero ? text.first(size_t(static_cast<const uint8_t*>(zero) - text.data())) : text;
}

// Where the items of the chunk at `itemsStart` end (at their zero byte), or
// false when an item or the zero byte lies outside `data`.
bool FindItemsEnd(std::span<const uint8_t> data, size_t itemsStart, size_t& end) {
    ByteReader r(data);
    if (!r.Skip(itemsStart)) return false;
    for (;;) {
        uint8_t type = 0, length = 0;
        if (!r.ReadU8(type)) return false;
        if (type == 0) break;
        if (!r.ReadU8(length) || !r.Skip(length)) return false;
    }
    end = r.pos() - 1;
    return true;
}

}  // namespace

bool ReadSdesChunk(std::span<const uint8_t> data, size_t offset, SdesChunk& out, size_t& next) {
    ByteReader r(data);
    uint32_t ssrc = 0;
    size_t itemsEnd = 0;
    if (!r.Skip(offset) || !r.ReadU32BE(ssrc)) return false;
    const size_t itemsStart = r.pos();
    // Checked whole first, then read straight into `out`: building the chunk
    // aside and copying it over stalled on every read-back of its fresh fields.
    if (!FindItemsEnd(data, itemsStart, itemsEnd)) return false;
    out.ssrc = ssrc;
    out.items = {};
    uint8_t present = 0;
    for (ByteReader items = r; items.pos() < itemsEnd;) {
        uint8_t type = 0, length = 0;
        std::span<const uint8_t> text;
        items.ReadU8(type);
        items.ReadU8(length);
        items.ReadBytes(length, text);
        if (type <= kSdesItemTypes) {
            out.items[type - 1] = UpToFirstZero(text);
            present |= uint8_t(1u << (type - 1));
        }
    }
    out.present = present;
    // n bytes of items, then the zero byte and padding to a 32-bit boundary.
    const size_t n = itemsEnd - itemsStart;
    next = itemsStart + n - n % 4 + 4;
    return true;
}

}  // namespace kestrine
