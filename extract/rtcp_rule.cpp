// SPDX-License-Identifier: Apache-2.0
#include "extract/rtcp_rule.h"

#include "capture/byte_reader.h"
#include "rtcp/rtcp_header.h"

namespace kestrine {

// Walks the payload packet by packet and accepts it only when the last one ends exactly at the
// final byte. Only the first packet's type is tested; the version is tested in every header before
// its length is used.
RtcpVerdict CheckRtcp(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    RtcpHeader header;
    if (!ReadRtcpHeader(r, header)) return RtcpVerdict::TooShort;
    if (!IsRtcpPacketType(header.type)) return RtcpVerdict::NotRtcpType;
    for (;;) {
        if (header.version != kRtcpVersion) return RtcpVerdict::BadVersion;
        if (!r.Skip(header.size() - kRtcpHeaderSize)) return RtcpVerdict::LengthMismatch;
        if (r.remaining() == 0) return RtcpVerdict::Rtcp;
        if (!ReadRtcpHeader(r, header)) return RtcpVerdict::HeaderOutside;
    }
}

}  // namespace kestrine
