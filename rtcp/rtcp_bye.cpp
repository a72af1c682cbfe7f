// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_bye.h"

namespace kestrine {

bool ByeWellFormed(const RtcpHeader& header, std::span<const uint8_t> data, size_t offset) {
    const size_t size = header.size();
    // With an SC of 2 the SSRCs end at byte 12; a size of exactly 12 means there is no reason.
    const size_t ssrcsEnd = kRtcpHeaderSize + 4 * size_t(header.count);
    if (size < ssrcsEnd) return false;
    if (size == ssrcsEnd) return true;
    ByteReader r(data);
    uint8_t reasonLength = 0;
    if (!r.Skip(offset + ssrcsEnd) || !r.ReadU8(reasonLength)) return true;
    // The 1 is the length byte itself: with one SSRC and a size of 16, a reason of up to 7 bytes
    // fits.
    return ssrcsEnd + 1 + reasonLength <= size;
}

void ReadByeContents(const RtcpHeader& header, std::span<const uint8_t> data, size_t offset, ByeContents& out) {
    out.ssrcCount = 0;
    out.reason = {};
    ByteReader r(data);
    if (!r.Skip(offset + kRtcpHeaderSize)) return;
    // A count read by ReadRtcpHeader is at most 31, the size of the array. The total grows only
    // after a successful read, so it never includes an SSRC that was cut off.
    for (size_t i = 0; i < header.count; ++i) {
        if (!r.ReadU32BE(out.ssrcs[out.ssrcCount])) return;
        ++out.ssrcCount;
    }
    const size_t ssrcsEnd = kRtcpHeaderSize + 4 * size_t(header.count);
    uint8_t reasonLength = 0;
    if (header.size() == ssrcsEnd || !r.ReadU8(reasonLength)) return;
    if (ssrcsEnd + 1 + reasonLength > header.size()) return;  // ByeWellFormed refuses it
    r.ReadBytes(reasonLength, out.reason);
}

}  // namespace kestrine
