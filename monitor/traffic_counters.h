// SPDX-License-Identifier: Apache-2.0
#pragma once
// The packet and byte counters, by direction and kind: 2 directions × 7 kinds
// × (packets, bytes) = 28 counters. They are unsigned 64-bit, so on the
// busiest host they never wrap, and they are never reset after start-up.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrine {

// Also the row order of the statistics tables and their rows' item data.
enum class TrafficKind { Rtp, Rtcp, BadRtcp, Sr, Rr, Sdes, Bye };
constexpr size_t kTrafficKinds = 7;

struct TrafficCounters {
    // [sent][kind]: index 1 for what the host sent, 0 for what it received.
    // The bytes of the RTP kind are the senders' octet counts.
    std::array<std::array<uint64_t, kTrafficKinds>, 2> packets{};
    std::array<std::array<uint64_t, kTrafficKinds>, 2> bytes{};

    uint64_t Packets(bool sent, TrafficKind kind) const { return packets[sent][size_t(kind)]; }
    uint64_t Bytes(bool sent, TrafficKind kind) const { return bytes[sent][size_t(kind)]; }
    void Add(bool sent, TrafficKind kind, uint64_t packetCount, uint64_t byteCount) {
        packets[sent][size_t(kind)] += packetCount;
        bytes[sent][size_t(kind)] += byteCount;
    }
};

// One captured record of `length` bytes.
inline void CountRecord(TrafficCounters& c, bool sent, uint32_t length) { c.Add(sent, TrafficKind::Rtcp, 1, length); }
// One RTCP packet of `size` bytes.
inline void CountPacket(TrafficCounters& c, bool sent, TrafficKind kind, uint32_t size) { c.Add(sent, kind, 1, size); }

}  // namespace kestrine
