// SPDX-License-Identifier: Apache-2.0
#include "extract/frame_extract.h"

#include <algorithm>

namespace kestrine {
namespace {

// Takes a captured frame apart layer by layer, from link to IP and UDP to the RTCP rule, and the
// first layer that refuses it decides the status. Which way the datagram went is a separate
// decision, made afterwards from the link layer's word and the source address. That answer then
// sorts source and destination into local and remote ends.
ExtractStatus FromLink(LinkStatus s) {
    switch (s) {
        case LinkStatus::UnsupportedLinkType:
            return ExtractStatus::UnsupportedLink;
        case LinkStatus::Truncated:
            return ExtractStatus::Truncated;
        // Ok is listed only for completeness, as the caller passes failures alone. Without a
        // default label a compiler can warn about an enumerator missing here.
        case LinkStatus::NotIp:
        case LinkStatus::Ok:
            break;
    }
    return ExtractStatus::NotIp;
}

ExtractStatus FromDatagram(DatagramStatus s) {
    switch (s) {
        case DatagramStatus::Malformed:
            return ExtractStatus::Malformed;
        case DatagramStatus::Truncated:
            return ExtractStatus::Truncated;
        case DatagramStatus::Fragment:
            return ExtractStatus::Fragment;
        case DatagramStatus::NotUdp:
        case DatagramStatus::Ok:
            break;
    }
    return ExtractStatus::NotUdp;
}

// Equality includes the version, so an IPv4 address does not match its IPv4-mapped IPv6 form.
bool Contains(const std::vector<IpAddress>& list, const IpAddress& a) {
    return std::find(list.begin(), list.end(), a) != list.end();
}

}  // namespace

ExtractStatus ExtractRtcp(uint32_t linkType, std::span<const uint8_t> frame, ExtractedDatagram& out) {
    // Callers reuse one datagram for many frames; without the reset a frame refused early would
    // still show the previous payload and verdict.
    out = ExtractedDatagram{};
    NetworkPacket network;
    if (const LinkStatus s = ParseLinkLayer(linkType, frame, network); s != LinkStatus::Ok) return FromLink(s);
    out.linkDirection = network.direction;
    UdpDatagram udp;
    if (const DatagramStatus s = ParseIpUdp(network.protocol, network.bytes, udp); s != DatagramStatus::Ok)
        return FromDatagram(s);
    out.source = udp.source;
    out.destination = udp.destination;
    out.sourcePort = udp.sourcePort;
    out.destinationPort = udp.destinationPort;
    // A view into `frame`, valid no longer than those bytes.
    out.payload = udp.payload;
    out.verdict = CheckRtcp(udp.payload);
    return out.verdict == RtcpVerdict::Rtcp ? ExtractStatus::Rtcp : ExtractStatus::NotRtcp;
}

uint8_t DirectionRule::Decide(LinkDirection linkDirection, const IpAddress& source) const {
    // A non-empty list settles the matter alone: a frame marked outbound whose source is not
    // listed still gives 0.
    if (!localOverride.empty()) return Contains(localOverride, source) ? 1 : 0;
    if (linkDirection == LinkDirection::Outbound) return 1;
    if (linkDirection == LinkDirection::Inbound) return 0;
    // With no interface addresses nothing matches, and the datagram counts as received.
    return Contains(interfaceAddresses, source) ? 1 : 0;
}

// A datagram from port 5004 to port 6000 has local port 5004 when sent, and 6000 when received.
void SetFlowEnds(const ExtractedDatagram& datagram, uint8_t direction, FlowInfo& out) {
    const bool sent = direction != 0;
    out.ipVersion = datagram.source.version;
    out.local = sent ? datagram.source.bytes : datagram.destination.bytes;
    out.remote = sent ? datagram.destination.bytes : datagram.source.bytes;
    out.localPort = sent ? datagram.sourcePort : datagram.destinationPort;
    out.remotePort = sent ? datagram.destinationPort : datagram.sourcePort;
}

FlowInfo FlowOf(const ExtractedDatagram& datagram, uint8_t direction, const std::string& interfaceName) {
    FlowInfo flow;
    SetFlowEnds(datagram, direction, flow);
    // A longer name is cut to kFlowInterfaceSize - 1 characters; an empty one stays empty.
    flow.interfaceName = interfaceName.substr(0, kFlowInterfaceSize - 1);
    return flow;
}

}  // namespace kestrine
