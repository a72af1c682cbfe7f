/*
 * Adds to the packet and byte counters: `sent` picks the direction, and each function moves one
 * packet counter and one byte counter. CountRecord touches the RTCP pair alone and CountPacket the
 * pair of its own kind, so neither updates the other's figures. AddRtpSums adds whole counts at
 * once instead of one packet.
 */
#include "traffic_counters.h"

namespace kestrine {

void CountRecord(TrafficCounters& c, bool sent, uint32_t length) {
    AddWrapping(sent ? c.sentRtcpPackets : c.receivedRtcpPackets, 1);
    AddWrapping(sent ? c.sentRtcpBytes : c.receivedRtcpBytes, length);
}

// `kind` must be one of the five cases: there is no default branch, and the pointers, null until a
// case sets them, are dereferenced without a check.
void CountPacket(TrafficCounters& c, bool sent, RtcpKind kind, uint32_t size) {
    int32_t* packets = nullptr;
    int32_t* bytes = nullptr;
    switch (kind) {
        case RtcpKind::BadRtcp:
            packets = sent ? &c.sentBadRtcpPackets : &c.receivedBadRtcpPackets;
            bytes = sent ? &c.sentBadRtcpBytes : &c.receivedBadRtcpBytes;
            break;
        case RtcpKind::Sr:
            packets = sent ? &c.sentSrPackets : &c.receivedSrPackets;
            bytes = sent ? &c.sentSrBytes : &c.receivedSrBytes;
            break;
        case RtcpKind::Rr:
            packets = sent ? &c.sentRrPackets : &c.receivedRrPackets;
            bytes = sent ? &c.sentRrBytes : &c.receivedRrBytes;
            break;
        case RtcpKind::Sdes:
            packets = sent ? &c.sentSdesPackets : &c.receivedSdesPackets;
            bytes = sent ? &c.sentSdesBytes : &c.receivedSdesBytes;
            break;
        case RtcpKind::Bye:
            packets = sent ? &c.sentByePackets : &c.receivedByePackets;
            bytes = sent ? &c.sentByeBytes : &c.receivedByeBytes;
            break;
    }
    AddWrapping(*packets, 1);
    AddWrapping(*bytes, size);
}

void AddRtpSums(TrafficCounters& c, bool sent, uint32_t packets, uint32_t octets) {
    AddWrapping(sent ? c.sentRtpOctets : c.receivedRtpOctets, octets);
    AddWrapping(sent ? c.sentRtpPackets : c.receivedRtpPackets, packets);
}

}  // namespace kestrine
