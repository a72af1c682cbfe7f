#include "extract/rtcp_rule.h"

#include "capture/byte_reader.h"

namespace kestrine {

RtcpVerdict CheckRtcp(std::span<const uint8_t> payload) {
    if (payload.size() < 4) return RtcpVerdict::TooShort;
    if (payload[1] < 192 || payload[1] > 223) return RtcpVerdict::NotRtcpType;
    ByteReader r(payload);
    while (r.remaining() > 0) {
        uint8_t first = 0;
        uint16_t words = 0;
        r.ReadU8(first);
        r.Skip(1);  // packet type
        r.ReadU16BE(words);
        if (!r.ok()) return RtcpVerdict::HeaderOutside;
        if (first >> 6 != 2) return RtcpVerdict::BadVersion;
        // The header's 4 bytes are already read; the length counts the words after them.
        if (!r.Skip(size_t(words) * 4)) return RtcpVerdict::LengthMismatch;
    }
    return RtcpVerdict::Rtcp;
}

}  // namespace kestrine
