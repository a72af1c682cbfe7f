#include "rtcp/rtcp_bye.h"

namespace kestrine {

bool ByeWellFormed(const RtcpHeader& header, std::span<const uint8_t> data, size_t offset) {
    const size_t size = header.size();
    const size_t ssrcsEnd = kRtcpHeaderSize + 4 * size_t(header.count);
    if (size < ssrcsEnd) return false;
    if (size == ssrcsEnd) return true;
    ByteReader r(data);
    uint8_t reasonLength = 0;
    if (!r.Skip(offset + ssrcsEnd) || !r.ReadU8(reasonLength)) return true;
    return ssrcsEnd + 1 + reasonLength <= size;
}

}  // namespace kestrine
