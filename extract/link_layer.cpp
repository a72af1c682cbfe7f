// SPDX-License-Identifier: Apache-2.0
#include "extract/link_layer.h"

#include "capture/byte_reader.h"

namespace kestrine {
namespace {

// Strips the link-layer header from a captured frame and leaves the IP packet, its protocol and,
// for the two Linux cooked headers, its direction. ParseLinkLayer picks a parser by link type, and
// the protocol is then settled from an EtherType, an address family or the IP version. One
// ByteReader is passed along by reference, so each step starts where the last one stopped, and
// what is left at the end is the packet, with any link-layer padding still behind it.
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint16_t kEtherIpv6 = 0x86DD;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr uint16_t kEtherQinQ = 0x88A8;
constexpr uint16_t kEtherQinQOld = 0x9100;
// More tags than any real network stacks; beyond this the frame is not ours.
constexpr int kMaxVlanTags = 8;

constexpr uint16_t kSllOutgoing = 4;

bool IsVlanTag(uint16_t type) { return type == kEtherVlan || type == kEtherQinQ || type == kEtherQinQOld; }

// `r` stands just after an EtherType field whose value is `type`.
LinkStatus FromEtherType(uint16_t type, ByteReader& r, NetworkPacket& out) {
    for (int tags = 0; IsVlanTag(type); ++tags) {
        // Eight tags are stripped; a ninth ends the parse.
        if (tags == kMaxVlanTags) return LinkStatus::NotIp;
        // The tag's own type has been read already, so four bytes remain per round: with type
        // 0x8100 and a next type of 0x0800, one round ends the loop at IPv4.
        r.Skip(2);  // priority, DEI and VLAN id
        r.ReadU16BE(type);
        if (!r.ok()) return LinkStatus::Truncated;
    }
    if (type == kEtherIpv4)
        out.protocol = NetworkProtocol::Ipv4;
    else if (type == kEtherIpv6)
        out.protocol = NetworkProtocol::Ipv6;
    else
        return LinkStatus::NotIp;
    out.bytes = r.rest();
    return LinkStatus::Ok;
}

// The version is only looked at, not consumed, so the packet keeps its first byte: 0x45 gives
// version 4, 0x60 version 6.
LinkStatus FromIpVersion(ByteReader& r, NetworkPacket& out) {
    const auto rest = r.rest();
    if (rest.empty()) return LinkStatus::Truncated;
    const int version = rest[0] >> 4;
    if (version == 4)
        out.protocol = NetworkProtocol::Ipv4;
    else if (version == 6)
        out.protocol = NetworkProtocol::Ipv6;
    else
        return LinkStatus::NotIp;
    out.bytes = rest;
    return LinkStatus::Ok;
}

// Sets no direction, as an Ethernet header records none.
LinkStatus Ethernet(ByteReader& r, NetworkPacket& out) {
    uint16_t type = 0;
    r.Skip(12);  // destination and source MAC
    r.ReadU16BE(type);
    if (!r.ok()) return LinkStatus::Truncated;
    return FromEtherType(type, r, out);
}

LinkStatus LinuxSll(ByteReader& r, NetworkPacket& out) {
    uint16_t packetType = 0, protocol = 0;
    r.ReadU16BE(packetType);
    r.Skip(2 + 2 + 8);  // ARPHRD type, address length, address
    r.ReadU16BE(protocol);
    if (!r.ok()) return LinkStatus::Truncated;
    // Every packet type but outgoing counts as inbound, broadcast and multicast included.
    out.direction = packetType == kSllOutgoing ? LinkDirection::Outbound : LinkDirection::Inbound;
    return FromEtherType(protocol, r, out);
}

// Unlike the older header, this one starts with the protocol and has a packet type of one byte: 2
// + 8 + 1 + 9 makes 20 bytes.
LinkStatus LinuxSll2(ByteReader& r, NetworkPacket& out) {
    uint16_t protocol = 0;
    uint8_t packetType = 0;
    r.ReadU16BE(protocol);
    r.Skip(2 + 4 + 2);  // reserved, interface index, ARPHRD type
    r.ReadU8(packetType);
    r.Skip(1 + 8);  // address length, address
    if (!r.ok()) return LinkStatus::Truncated;
    out.direction = packetType == kSllOutgoing ? LinkDirection::Outbound : LinkDirection::Inbound;
    return FromEtherType(protocol, r, out);
}

// Address families of IPv6 differ between the systems that write these headers.
LinkStatus FromAddressFamily(uint32_t family, ByteReader& r, NetworkPacket& out) {
    if (family == 2)
        out.protocol = NetworkProtocol::Ipv4;
    else if (family == 10 || family == 24 || family == 28 || family == 30)
        out.protocol = NetworkProtocol::Ipv6;
    else
        return LinkStatus::NotIp;
    out.bytes = r.rest();
    return LinkStatus::Ok;
}

LinkStatus Null(ByteReader& r, NetworkPacket& out) {
    uint32_t family = 0;
    // A big-endian host writes family 2 as the bytes 00 00 00 02, which read here as 0x02000000;
    // the shift by 24 below brings back 2.
    if (!r.ReadU32LE(family)) return LinkStatus::Truncated;
    // Written in the capturing host's byte order: a big-endian family has its
    // value in the top half when read little-endian.
    if (family > 0xFFFF) family = (family >> 24) | ((family >> 8) & 0xFF00);
    return FromAddressFamily(family, r, out);
}

// The family is in network byte order whatever the host, so it needs no swap as in Null.
LinkStatus Loop(ByteReader& r, NetworkPacket& out) {
    uint32_t family = 0;
    if (!r.ReadU32BE(family)) return LinkStatus::Truncated;
    return FromAddressFamily(family, r, out);
}

}  // namespace

// Keep this list equal to the cases in ParseLinkLayer, or the two would disagree on what can be
// parsed.
bool IsSupportedLinkType(uint32_t linkType) {
    switch (linkType) {
        case linktype::kNull:
        case linktype::kEthernet:
        case linktype::kRaw:
        case linktype::kLoop:
        case linktype::kLinuxSll:
        case linktype::kIpv4:
        case linktype::kIpv6:
        case linktype::kLinuxSll2:
            return true;
        default:
            return false;
    }
}

LinkStatus ParseLinkLayer(uint32_t linkType, std::span<const uint8_t> frame, NetworkPacket& out) {
    // Cleared first, so that nothing of an earlier frame remains when a parser returns early.
    out = NetworkPacket{};
    ByteReader r(frame);
    switch (linkType) {
        case linktype::kEthernet:
            return Ethernet(r, out);
        case linktype::kLinuxSll:
            return LinuxSll(r, out);
        case linktype::kLinuxSll2:
            return LinuxSll2(r, out);
        case linktype::kRaw:
            return FromIpVersion(r, out);
        // The link type is not held against the packet: an IPv6 packet under kIpv4 is still taken
        // as IPv6.
        case linktype::kIpv4:
        case linktype::kIpv6:
            return FromIpVersion(r, out);
        case linktype::kNull:
            return Null(r, out);
        case linktype::kLoop:
            return Loop(r, out);
        default:
            return LinkStatus::UnsupportedLinkType;
    }
}

}  // namespace kestrine
