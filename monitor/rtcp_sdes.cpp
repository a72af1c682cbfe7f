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

}  // namespace

bool ReadSdesChunk(std::span<const uint8_t> data, size_t offset, SdesChunk& out, size_t& next) {
    ByteReader r(data);
    SdesChunk chunk;
    if (!r.Skip(offset) || !r.ReadU32BE(chunk.ssrc)) return false;
    const size_t itemsStart = r.pos();
    for (;;) {
        uint8_t type = 0, length = 0;
        if (!r.ReadU8(type)) return false;
        if (type == 0) break;
        std::span<const uint8_t> text;
        if (!r.ReadU8(length) || !r.ReadBytes(length, text)) return false;
        if (type <= kSdesItemTypes) {
            chunk.items[type - 1] = UpToFirstZero(text);
            chunk.present |= uint8_t(1u << (type - 1));
        }
    }
    // n bytes of items, then the zero byte and padding to a 32-bit boundary.
    const size_t n = r.pos() - 1 - itemsStart;
    out = chunk;
    next = itemsStart + n - n % 4 + 4;
    return true;
}

}  // namespace kestrine
