// SPDX-License-Identifier: Apache-2.0
#pragma once
// IPv4 and IPv6 down to a complete UDP datagram. Fragments and datagrams whose
// captured bytes fall short of their UDP length are refused, so a payload is
// only ever bytes that were actually on the wire.

#include <cstdint>
#include <span>

#include "extract/ip_address.h"
#include "extract/link_layer.h"

namespace kestrine {

struct UdpDatagram {
    IpAddress source;
    IpAddress destination;
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    std::span<const uint8_t> payload;  // exactly UDP length - 8 bytes
};

enum class DatagramStatus : uint8_t { Ok, Malformed, Truncated, Fragment, NotUdp };

DatagramStatus ParseIpUdp(NetworkProtocol protocol, std::span<const uint8_t> packet, UdpDatagram& out);

}  // namespace kestrine
