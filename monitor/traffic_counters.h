#pragma once
// The 28 packet and byte counters, by direction and packet kind. They are
// signed 32-bit and wrap silently: they count for as long as the monitor
// runs and are never reset after start-up.

#include <cstdint>

namespace kestrine {

enum class RtcpKind { BadRtcp, Sr, Rr, Sdes, Bye };

struct TrafficCounters {
    int32_t sentRtpOctets = 0;
    int32_t sentRtpPackets = 0;
    int32_t sentRtcpPackets = 0;
    int32_t sentBadRtcpPackets = 0;
    int32_t sentSrPackets = 0;
    int32_t sentRrPackets = 0;
    int32_t sentSdesPackets = 0;
    int32_t sentByePackets = 0;
    int32_t receivedRtpOctets = 0;
    int32_t receivedRtpPackets = 0;
    int32_t receivedRtcpPackets = 0;
    int32_t receivedBadRtcpPackets = 0;
    int32_t receivedSrPackets = 0;
    int32_t receivedRrPackets = 0;
    int32_t receivedSdesPackets = 0;
    int32_t receivedByePackets = 0;
    int32_t receivedRtcpBytes = 0;
    int32_t receivedSrBytes = 0;
    int32_t receivedRrBytes = 0;
    int32_t receivedSdesBytes = 0;
    int32_t receivedByeBytes = 0;
    int32_t receivedBadRtcpBytes = 0;
    int32_t sentRtcpBytes = 0;
    int32_t sentSrBytes = 0;
    int32_t sentRrBytes = 0;
    int32_t sentSdesBytes = 0;
    int32_t sentByeBytes = 0;
    int32_t sentBadRtcpBytes = 0;
};

// counter + amount modulo 2^32.
inline int32_t WrappingSum(int32_t counter, uint32_t amount) { return int32_t(uint32_t(counter) + amount); }
inline void AddWrapping(int32_t& counter, uint32_t amount) { counter = WrappingSum(counter, amount); }

// One captured record of `length` bytes.
void CountRecord(TrafficCounters& c, bool sent, uint32_t length);
// One RTCP packet of `size` bytes.
void CountPacket(TrafficCounters& c, bool sent, RtcpKind kind, uint32_t size);
// A sender report's running totals, added as they stand.
void AddRtpSums(TrafficCounters& c, bool sent, uint32_t packets, uint32_t octets);

}  // namespace kestrine
