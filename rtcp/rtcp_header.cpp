// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_header.h"

#include <algorithm>

namespace kestrine {

bool ReadRtcpHeader(ByteReader& r, RtcpHeader& out) {
    uint8_t first = 0, type = 0;
    uint16_t length = 0;
    r.ReadU8(first);
    r.ReadU8(type);
    r.ReadU16BE(length);
    // One check covers the three reads above, and a header cut short leaves the result untouched.
    if (!r.ok()) return false;
    out.version = first >> 6;
    out.count = first & 0x1F;
    out.type = type;
    out.length = length;
    return true;
}

void MakeWorkCopy(std::span<const uint8_t> data, size_t offset, uint32_t size, RtcpWorkCopy& out) {
    // Cleared first, so that an offset beyond the data still yields zeros. An 8-byte packet
    // captured whole leaves bytes 8 to 51 zero.
    out.fill(0);
    ByteReader r(data);
    if (!r.Skip(offset)) return;
    const size_t n = std::min<size_t>({size, kWorkCopySize, r.remaining()});
    std::span<const uint8_t> bytes;
    if (r.ReadBytes(n, bytes)) std::copy(bytes.begin(), bytes.end(), out.begin());
}

}  // namespace kestrine
