// SPDX-License-Identifier: Apache-2.0
#pragma once
// Link-layer framing: from a captured frame to the IPv4 or IPv6 packet inside
// it, with the direction when the framing records one.

#include <cstdint>
#include <span>

namespace kestrine {

// Link-layer header types as capture files number them.
namespace linktype {
constexpr uint32_t kNull = 0;  // 4-byte address family, byte order of the capturing host
constexpr uint32_t kEthernet = 1;
constexpr uint32_t kRaw = 101;   // bare IPv4 or IPv6
constexpr uint32_t kLoop = 108;  // 4-byte address family, network byte order
constexpr uint32_t kLinuxSll = 113;
constexpr uint32_t kIpv4 = 228;
constexpr uint32_t kIpv6 = 229;
constexpr uint32_t kLinuxSll2 = 276;
}  // namespace linktype

enum class LinkDirection : uint8_t { Unknown, Inbound, Outbound };
enum class NetworkProtocol : uint8_t { Ipv4, Ipv6 };

struct NetworkPacket {
    NetworkProtocol protocol = NetworkProtocol::Ipv4;
    LinkDirection direction = LinkDirection::Unknown;
    std::span<const uint8_t> bytes;  // from the IP header to the end of the frame
};

enum class LinkStatus : uint8_t { Ok, UnsupportedLinkType, Truncated, NotIp };

bool IsSupportedLinkType(uint32_t linkType);
LinkStatus ParseLinkLayer(uint32_t linkType, std::span<const uint8_t> frame, NetworkPacket& out);

}  // namespace kestrine
