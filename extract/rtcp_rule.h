// SPDX-License-Identifier: Apache-2.0
#pragma once
// Whether a UDP payload is an RTCP compound packet. The test works on any port,
// so RTCP multiplexed with RTP on one port is recognised as well.

#include <cstdint>
#include <span>

namespace kestrine {

enum class RtcpVerdict : uint8_t {
    Rtcp,
    TooShort,        // fewer than 4 bytes
    NotRtcpType,     // the first packet type is outside 192..223 (RTP, STUN, DTLS, ...)
    BadVersion,      // a packet header's version is not 2
    HeaderOutside,   // a packet's header starts less than 4 bytes before the end
    LengthMismatch,  // the packets' lengths run past the end of the payload
};

RtcpVerdict CheckRtcp(std::span<const uint8_t> payload);

}  // namespace kestrine
