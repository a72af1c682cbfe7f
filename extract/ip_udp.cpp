// SPDX-License-Identifier: Apache-2.0
#include "extract/ip_udp.h"

#include <algorithm>

#include "capture/byte_reader.h"

namespace kestrine {
namespace {

constexpr uint8_t kProtoUdp = 17;
constexpr uint8_t kIpv6HopByHop = 0;
constexpr uint8_t kIpv6Routing = 43;
constexpr uint8_t kIpv6Fragment = 44;
constexpr uint8_t kIpv6Auth = 51;
constexpr uint8_t kIpv6DestOptions = 60;
constexpr size_t kUdpHeaderSize = 8;

// `r` holds the transport bytes that the IP header vouches for and that were captured.
DatagramStatus Udp(ByteReader& r, UdpDatagram& out) {
    uint16_t length = 0;
    r.ReadU16BE(out.sourcePort);
    r.ReadU16BE(out.destinationPort);
    r.ReadU16BE(length);
    r.Skip(2);  // checksum
    if (!r.ok()) return DatagramStatus::Truncated;
    if (length < kUdpHeaderSize) return DatagramStatus::Malformed;
    if (!r.ReadBytes(length - kUdpHeaderSize, out.payload)) return DatagramStatus::Truncated;
    return DatagramStatus::Ok;
}

DatagramStatus Ipv4(std::span<const uint8_t> packet, UdpDatagram& out) {
    ByteReader r(packet);
    uint8_t versionIhl = 0, protocol = 0;
    uint16_t totalLength = 0, flagsOffset = 0;
    std::span<const uint8_t> source, destination;
    r.ReadU8(versionIhl);
    r.Skip(1);  // DSCP, ECN
    r.ReadU16BE(totalLength);
    r.Skip(2);  // identification
    r.ReadU16BE(flagsOffset);
    r.Skip(1);  // TTL
    r.ReadU8(protocol);
    r.Skip(2);  // checksum
    r.ReadBytes(4, source);
    r.ReadBytes(4, destination);
    if (!r.ok()) return DatagramStatus::Truncated;
    const size_t headerLength = size_t(versionIhl & 0x0F) * 4;
    if (versionIhl >> 4 != 4 || headerLength < 20 || totalLength < headerLength) return DatagramStatus::Malformed;
    if (protocol != kProtoUdp) return DatagramStatus::NotUdp;
    if ((flagsOffset & 0x3FFF) != 0) return DatagramStatus::Fragment;  // MF or a non-zero offset
    if (!r.Skip(headerLength - 20)) return DatagramStatus::Truncated;  // options
    // Link-layer padding after the IP packet is not part of it.
    ByteReader transport = r.SubReader(std::min(r.remaining(), size_t(totalLength - headerLength)));
    out.source = IpAddress::V4(source.data());
    out.destination = IpAddress::V4(destination.data());
    return Udp(transport, out);
}

DatagramStatus Ipv6(std::span<const uint8_t> packet, UdpDatagram& out) {
    ByteReader r(packet);
    uint8_t version = 0, next = 0;
    uint16_t payloadLength = 0;
    std::span<const uint8_t> source, destination;
    r.ReadU8(version);
    r.Skip(3);  // traffic class, flow label
    r.ReadU16BE(payloadLength);
    r.ReadU8(next);
    r.Skip(1);  // hop limit
    r.ReadBytes(16, source);
    r.ReadBytes(16, destination);
    if (!r.ok()) return DatagramStatus::Truncated;
    // A zero payload length is a jumbogram (or a segmentation-offloaded packet): never RTCP.
    if (version >> 4 != 6 || payloadLength == 0) return DatagramStatus::Malformed;
    ByteReader body = r.SubReader(std::min(r.remaining(), size_t(payloadLength)));
    // Every extension header is at least 8 bytes, so the walk ends with the bytes.
    for (;;) {
        if (next == kProtoUdp) break;
        if (next == kIpv6Fragment) return DatagramStatus::Fragment;
        uint8_t following = 0, length = 0;
        size_t size = 0;
        if (next == kIpv6HopByHop || next == kIpv6Routing || next == kIpv6DestOptions) {
            body.ReadU8(following);
            body.ReadU8(length);
            size = (size_t(length) + 1) * 8;
        } else if (next == kIpv6Auth) {
            body.ReadU8(following);
            body.ReadU8(length);
            size = (size_t(length) + 2) * 4;
        } else {
            return DatagramStatus::NotUdp;
        }
        if (!body.Skip(size - 2)) return DatagramStatus::Truncated;
        next = following;
    }
    out.source = IpAddress::V6(source.data());
    out.destination = IpAddress::V6(destination.data());
    return Udp(body, out);
}

}  // namespace

DatagramStatus ParseIpUdp(NetworkProtocol protocol, std::span<const uint8_t> packet, UdpDatagram& out) {
    out = UdpDatagram{};
    return protocol == NetworkProtocol::Ipv4 ? Ipv4(packet, out) : Ipv6(packet, out);
}

}  // namespace kestrine
