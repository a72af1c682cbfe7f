// SPDX-License-Identifier: Apache-2.0
#include "tests/extract/mixed_capture.h"

namespace kestrine::test {
namespace {

constexpr uint64_t kBaseSeconds = 1700000000;
// Packet flags of pcapng, not the direction of a record: a packet flagged 2 is expected as
// direction 1, one flagged 1 as direction 0.
constexpr int64_t kInbound = 1, kOutbound = 2;

}  // namespace

MixedCapture MakeMixedCapture() {
    MixedCapture m;
    PcapngWriter w;
    const uint32_t ether = w.AddInterface(1);              // microseconds
    const uint32_t sll = w.AddInterface(113, 9);           // nanoseconds
    const uint32_t sll2 = w.AddInterface(276, 0x80 | 20);  // 2^-20 s
    const uint32_t raw = w.AddInterface(101, 3, 1000);     // milliseconds, offset 1000 s
    const uint32_t null = w.AddInterface(0);
    const uint32_t wifi = w.AddInterface(105);

    const Bytes rr = RtcpReceiverReport(0xA1);
    const Bytes srSdes = Concat({RtcpSenderReport(0xB2), RtcpSdesCname(0xB2, "carol@example.org")});
    Bytes app = HexBytes("80cc 009a 000000b2 74657374");
    // The length field 0x9a counts 32-bit words after the first, so the packet must be 4 + 154 * 4
    // = 620 bytes long; the filler makes the size agree with the header.
    app.resize(4 + 0x9a * 4, 0x5A);
    const Bytes big = Concat({RtcpSenderReport(0xB2), app});
    Ipv4Options fragment;
    // More-fragments flag with offset 0: a first fragment.
    fragment.flagsOffset = 0x2000;
    const uint64_t us = kBaseSeconds * 1000000;
    auto expect = [&](uint8_t direction, uint64_t timeUs, const Bytes& payload, const char* source) {
        m.records.push_back({direction, timeUs, payload, source});
    };

    w.AddPacket(ether, us + 1, Ethernet(0x0800, Ipv4Udp("192.0.2.1", "192.0.2.9", 5001, 5005, rr)), kOutbound);
    expect(1, us + 1, rr, "192.0.2.1");
    // Packets with no expect() after them must yield no record. This one carries RTP, not RTCP.
    w.AddPacket(ether, us + 2,
                Ethernet(0x0800, Ipv4Udp("192.0.2.1", "192.0.2.9", 5000, 5004, RtpPacket(0, false, 160)), {0x8100}));
    w.AddPacket(ether, us + 3,
                Ethernet(0x86DD, Ipv6Udp("2001:db8::9", "2001:db8::1", 7001, 7005, srSdes), {0x88A8, 0x8100}),
                kInbound);
    expect(0, us + 3, srSdes, "2001:db8::9");

    // 4.123456789 s after the base; the record's time is in microseconds and cut, not rounded, to
    // 4123456.
    w.AddPacket(sll, kBaseSeconds * 1000000000 + 4123456789ull,
                LinuxSll(4, 0x0800, Ipv4Udp("192.0.2.1", "192.0.2.9", 5001, 5005, srSdes)));
    expect(1, us + 4123456, srSdes, "192.0.2.1");
    // The payload is a complete receiver report, yet no record is expected, because the IP packet
    // is marked as a fragment.
    w.AddPacket(sll, kBaseSeconds * 1000000000 + 5000000000ull,
                LinuxSll(0, 0x0800, Ipv4Udp("192.0.2.9", "192.0.2.1", 5005, 5001, rr, fragment)));
    w.AddPacket(
        sll, kBaseSeconds * 1000000000 + 6000000000ull,
        LinuxSll(0, 0x0800,
                 Ipv4Udp("192.0.2.9", "192.0.2.1", 5005, 5001, HexBytes("16fefd0000000000000000000501000000"))));

    // The sum is shifted before the OR, so the low 20 bits hold the fraction: 1 << 19 is half a
    // second, which gives 7500000 microseconds below.
    w.AddPacket(sll2, (kBaseSeconds + 7) << 20 | (1 << 19),
                LinuxSll2(0, 0x86DD, Ipv6Udp("2001:db8::9", "2001:db8::1", 7001, 7005, rr, {Ipv6OptionsHeader(0, 1)})));
    expect(0, us + 7500000, rr, "2001:db8::9");
    w.AddPacket(
        sll2, (kBaseSeconds + 8) << 20,
        LinuxSll2(0, 0x86DD, Ipv6Udp("2001:db8::9", "2001:db8::1", 7001, 7005, rr, {Ipv6FragmentHeader(0x0001)})));

    // The interface adds 1000 s to its times, so the writer takes them off first.
    w.AddPacket(raw, (kBaseSeconds - 1000 + 9) * 1000,
                Ipv4Udp("192.0.2.1", "192.0.2.9", 3478, 3478, HexBytes("0001 0000 2112a442 000000000000000000000000")));
    w.AddPacket(raw, (kBaseSeconds - 1000 + 10) * 1000 + 250, Ipv4Udp("192.0.2.1", "192.0.2.9", 5001, 5005, big),
                kOutbound);
    expect(1, us + 10250000, big, "192.0.2.1");

    w.AddPacket(null, us + 11, NullHeader(10, false, Ipv6Udp("2001:db8::9", "2001:db8::1", 7001, 7005, rr)));
    expect(0, us + 11, rr, "2001:db8::9");
    // The bytes would parse as Ethernet, but the interface says link type 105, and no record is
    // expected.
    w.AddPacket(wifi, us + 12, Ethernet(0x0800, Ipv4Udp("192.0.2.9", "192.0.2.1", 5005, 5001, rr)));
    w.AddOtherBlock(4, Bytes(8));            // name resolution
    w.AddOtherBlock(0x00000BAD, Bytes(12));  // custom
    const Bytes whole = Ethernet(0x0800, Ipv4Udp("192.0.2.9", "192.0.2.1", 5005, 5001, srSdes));
    // No record comes of the cut packet, but its time, us + 13, is the one the simple packet after
    // it takes over.
    w.AddPacket(ether, us + 13, Bytes(whole.begin(), whole.end() - 6));  // cut by a snapshot length
    // A simple packet block has no time of its own: it takes the last one seen.
    w.AddSimplePacket(Ethernet(0x0800, Ipv4Udp("192.0.2.9", "192.0.2.1", 5005, 5001, rr)));
    expect(0, us + 13, rr, "192.0.2.9");
    w.AddPacket(9, us + 14, Ethernet(0x0800, Ipv4Udp("192.0.2.9", "192.0.2.1", 5005, 5001, rr)));  // no such interface
    // By interface: ether 3, sll 3, sll2 2, raw 2, null 1 and wifi 1, then the cut packet and the
    // simple one.
    m.frames = 14;  // the packet of the missing interface is not a frame
    m.file = w.bytes();
    return m;
}

}  // namespace kestrine::test
