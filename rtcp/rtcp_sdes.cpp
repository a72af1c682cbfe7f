// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_sdes.h"

#include <cstring>

#include "capture/byte_reader.h"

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

// Reads a chunk's fields in order, each checked against the packet's end
// first, then against what was captured.
class ChunkFields {
public:
    ChunkFields(std::span<const uint8_t> data, size_t packetEnd) : m_reader(data), m_packetEnd(packetEnd) {}

    SdesFit Start(size_t at) {
        if (at + 4 > m_packetEnd) return SdesFit::Malformed;
        return m_reader.Skip(at) && m_reader.Skip(4) ? SdesFit::WellFormed : SdesFit::Cut;
    }
    SdesFit Byte(uint8_t& value) {
        if (m_reader.pos() + 1 > m_packetEnd) return SdesFit::Malformed;
        return m_reader.ReadU8(value) ? SdesFit::WellFormed : SdesFit::Cut;
    }
    SdesFit Bytes(size_t n) {
        if (m_reader.pos() + n > m_packetEnd) return SdesFit::Malformed;
        return m_reader.Skip(n) ? SdesFit::WellFormed : SdesFit::Cut;
    }
    size_t pos() const { return m_reader.pos(); }

private:
    ByteReader m_reader;
    size_t m_packetEnd;
};

// The chunk at `at`: when it fits, `at` moves to the next chunk's start.
SdesFit CheckChunk(std::span<const uint8_t> data, size_t packetEnd, size_t& at) {
    ChunkFields f(data, packetEnd);
    if (SdesFit fit = f.Start(at); fit != SdesFit::WellFormed) return fit;
    const size_t itemsStart = f.pos();
    for (;;) {
        uint8_t type = 0, length = 0;
        if (SdesFit fit = f.Byte(type); fit != SdesFit::WellFormed) return fit;
        if (type == 0) break;
        if (SdesFit fit = f.Byte(length); fit != SdesFit::WellFormed) return fit;
        if (SdesFit fit = f.Bytes(length); fit != SdesFit::WellFormed) return fit;
    }
    // n bytes of items, then the zero byte and padding to a 32-bit boundary;
    // the padding need not have been captured, but must lie inside the packet.
    const size_t n = f.pos() - 1 - itemsStart;
    const size_t end = itemsStart + n - n % 4 + 4;
    if (end > packetEnd) return SdesFit::Malformed;
    at = end;
    return SdesFit::WellFormed;
}

}  // namespace

SdesFit CheckSdesPacket(const RtcpHeader& header, std::span<const uint8_t> data, size_t offset, size_t& complete) {
    const size_t packetEnd = offset + header.size();
    complete = 0;
    size_t at = offset + kRtcpHeaderSize;
    for (size_t c = 0; c < header.count; ++c) {
        const SdesFit fit = CheckChunk(data, packetEnd, at);
        if (fit != SdesFit::WellFormed) return fit;
        ++complete;
    }
    return SdesFit::WellFormed;
}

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
    // Only the items of present types are ever set, so clearing those leaves
    // every item empty, without a store to each of the eight.
    for (unsigned set = out.present; set != 0; set &= set - 1) out.items[size_t(__builtin_ctz(set))] = {};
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
