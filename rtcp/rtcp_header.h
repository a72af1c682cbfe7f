// SPDX-License-Identifier: Apache-2.0
#pragma once
// The common header of every RTCP packet, and the zero-filled work copy of a
// packet's first 52 bytes from which the fixed fields are read.
//
// RFC 3550, 6.4.1 (the first word of SR, RR, SDES, BYE and APP alike):
//
//  0                   1                   2                   3
//  0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |V=2|P|  RC/SC  |      PT       |             length            |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// length is the packet's size in 32-bit words minus one. The walk examines
// neither version nor padding: a packet of another version is read like any
// other. Only the rule that tells RTCP from other UDP looks at the version.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/byte_reader.h"

namespace kestrine {

constexpr uint8_t kRtcpSr = 200;
constexpr uint8_t kRtcpRr = 201;
constexpr uint8_t kRtcpSdes = 202;
constexpr uint8_t kRtcpBye = 203;
constexpr size_t kRtcpHeaderSize = 4;
constexpr uint8_t kRtcpVersion = 2;
// Packet types 192 to 223 are RTCP's (RFC 5761, 4): no RTP payload type of a
// multiplexed stream can be mistaken for them.
constexpr uint8_t kRtcpFirstType = 192;
constexpr uint8_t kRtcpLastType = 223;
inline bool IsRtcpPacketType(uint8_t type) { return type >= kRtcpFirstType && type <= kRtcpLastType; }

struct RtcpHeader {
    uint8_t version = 0;
    uint8_t count = 0;  // report count of SR and RR, source count of SDES and BYE
    uint8_t type = 0;
    uint16_t length = 0;  // in 32-bit words, minus one

    uint32_t size() const { return (uint32_t(length) + 1) * 4; }
};

bool ReadRtcpHeader(ByteReader& r, RtcpHeader& out);

// Short packets read their missing fixed fields as zero from here.
constexpr size_t kWorkCopySize = 52;
using RtcpWorkCopy = std::array<uint8_t, kWorkCopySize>;

// Zero-fills `out` and copies into it those of the first min(size, 52) bytes
// of the packet at `offset` that lie inside `data`.
void MakeWorkCopy(std::span<const uint8_t> data, size_t offset, uint32_t size, RtcpWorkCopy& out);

}  // namespace kestrine
