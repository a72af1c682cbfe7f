// SPDX-License-Identifier: Apache-2.0
#pragma once
// From one captured link-layer frame to the RTCP datagram in it, if any.
// The live capture, the file reader and the fuzz target all go through here.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "capture/flow_info.h"
#include "extract/ip_address.h"
#include "extract/ip_udp.h"
#include "extract/link_layer.h"
#include "extract/rtcp_rule.h"

namespace kestrine {

enum class ExtractStatus : uint8_t {
    Rtcp,
    UnsupportedLink,
    NotIp,
    Malformed,
    Truncated,  // the frame ends before the datagram does
    Fragment,
    NotUdp,
    NotRtcp,
};

struct ExtractedDatagram {
    LinkDirection linkDirection = LinkDirection::Unknown;
    IpAddress source;
    IpAddress destination;
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    std::span<const uint8_t> payload;  // the whole UDP payload
    RtcpVerdict verdict = RtcpVerdict::TooShort;
};

ExtractStatus ExtractRtcp(uint32_t linkType, std::span<const uint8_t> frame, ExtractedDatagram& out);

// The flow of a datagram that went the way `direction` says (1 sent by this
// host: its source is the local end), without an id.
FlowInfo FlowOf(const ExtractedDatagram& datagram, uint8_t direction, const std::string& interfaceName);
// The same into `out`, its id and interface name left as they are.
void SetFlowEnds(const ExtractedDatagram& datagram, uint8_t direction, FlowInfo& out);

// Decides whether a datagram was sent by this host.
struct DirectionRule {
    // Given by the user: a datagram from one of these is sent, any other received,
    // whatever the link layer says.
    std::vector<IpAddress> localOverride;
    // The capture interface's own addresses, used when the link layer records no direction.
    std::vector<IpAddress> interfaceAddresses;

    // 1 sent, 0 received.
    uint8_t Decide(LinkDirection linkDirection, const IpAddress& source) const;
};

}  // namespace kestrine
