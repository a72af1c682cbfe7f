// SPDX-License-Identifier: Apache-2.0
#pragma once
// The IPv4/UDP datagram around a compound, as the host's interface carries it,
// and the ports the traffic uses.

#include <cstdint>
#include <vector>

#include "bench/rtcpgen/traffic.h"

namespace kestrine::rtcpgen {

// RTCP goes to and from the odd ports kRtcpPortFirst .. kRtcpPortLast.
constexpr uint16_t kRtcpPortFirst = 30001;
constexpr uint16_t kRtcpPorts = 16;
constexpr uint16_t kRtcpPortLast = kRtcpPortFirst + 2 * (kRtcpPorts - 1);

uint16_t RtcpPort(uint32_t stream);

// A Linux cooked (SLL2) frame: the packet type says whether the host sent it.
// The host is 198.51.100.10, its peers are in 203.0.113.0/24.
void CookedFrame(const Compound& compound, std::vector<uint8_t>& out);

}  // namespace kestrine::rtcpgen
