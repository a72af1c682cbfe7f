// SPDX-License-Identifier: Apache-2.0
// The RTCP rule and the extraction of RTCP datagrams from link-layer frames.

#include <gtest/gtest.h>

#include "extract/frame_extract.h"
#include "tests/extract/frames.h"

namespace kestrine {
namespace {

using test::Bytes;
using test::Concat;
using test::HexBytes;

// One row of the rule table. The name is printed when a row fails, which is the only way to tell
// rows apart, since one loop checks them all.
struct RuleCase {
    const char* name;
    Bytes payload;
    RtcpVerdict verdict;
};

// Takes its argument by value, so a cut copy leaves the shared fixture whole for the other rows.
Bytes Resized(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

// Overwrites the RTCP length field, which is big-endian in bytes 2 and 3 and counts 32-bit words
// minus one. The indexing is unchecked, so the packet must hold at least four bytes.
Bytes WithWords(Bytes b, uint16_t words) {
    b[2] = uint8_t(words >> 8);
    b[3] = uint8_t(words);
    return b;
}

// Each refused row should fail in a way that singles out one verdict, so the table also pins the
// order of checks: the STUN and DTLS rows have version bits 0 too, yet must be refused for their
// type.
TEST(RtcpRule, AcceptsCompoundPacketsAndRefusesEachFaultForItsOwnReason) {
    const Bytes sr = test::RtcpSenderReport(0x11);
    const Bytes rr = test::RtcpReceiverReport(0x22);
    const Bytes sdes = test::RtcpSdesCname(0x22, "alice@192.0.2.1");
    // An APP packet makes the compound packet longer than a record holds.
    Bytes app = HexBytes("80cc 009a 00000022 74657374");
    // The length field 0x9a is 154 words after the first, so the packet must be 4 + 154 * 4 = 620
    // bytes. Without this padding it would have only the 12 bytes above and fail as a length
    // mismatch.
    app.resize(4 + 0x9a * 4, 0xAB);
    // Types 191 and 224 sit just outside the accepted range, 192 and 223 on its edges. The 28-byte
    // SR carries length 6, so writing 7 claims 32 bytes. Cutting RR + SDES to 40 bytes leaves 8
    // bytes of the SDES packet after the 32-byte RR. The version 1 row has 4 + 24 bytes to match
    // its length 6, leaving the version as its one fault. A remainder under four bytes is TooShort
    // at the start of a payload but HeaderOutside after a whole packet.
    const RuleCase cases[] = {
        {"lone SR", sr, RtcpVerdict::Rtcp},
        {"RR + SDES", Concat({rr, sdes}), RtcpVerdict::Rtcp},
        {"header only, type 192", HexBytes("80c0 0000"), RtcpVerdict::Rtcp},
        {"header only, type 223", HexBytes("80df 0000"), RtcpVerdict::Rtcp},
        {"SR + APP beyond 500 bytes", Concat({sr, app}), RtcpVerdict::Rtcp},
        {"empty", {}, RtcpVerdict::TooShort},
        {"three bytes", HexBytes("80c8 00"), RtcpVerdict::TooShort},
        {"RTP, payload type 0", test::RtpPacket(0, false, 160), RtcpVerdict::NotRtcpType},
        {"RTP, marker and payload type 96", test::RtpPacket(96, true, 160), RtcpVerdict::NotRtcpType},
        {"type 191", HexBytes("80bf 0000"), RtcpVerdict::NotRtcpType},
        {"type 224", HexBytes("80e0 0000"), RtcpVerdict::NotRtcpType},
        {"STUN binding request", HexBytes("0001 0000 2112a442 000000000000000000000000"), RtcpVerdict::NotRtcpType},
        {"DTLS record", HexBytes("16fefd 0000000000000000 0010 01000000"), RtcpVerdict::NotRtcpType},
        // RTP with the marker bit and payload type 72 reads as type 200; its
        // sequence number then stands where a length would.
        {"RTP posing as SR", test::RtpPacket(72, true, 160), RtcpVerdict::LengthMismatch},
        {"first packet version 1", Concat({HexBytes("40c8 0006"), Bytes(24)}), RtcpVerdict::BadVersion},
        {"second packet version 0", Concat({sr, HexBytes("00ca 0000")}), RtcpVerdict::BadVersion},
        {"length beyond the payload", WithWords(sr, 7), RtcpVerdict::LengthMismatch},
        {"payload cut inside a packet", Resized(Concat({rr, sdes}), 40), RtcpVerdict::LengthMismatch},
        {"two bytes after the last packet", Concat({sr, HexBytes("80ca")}), RtcpVerdict::HeaderOutside},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckRtcp(c.payload), c.verdict) << c.name;
}

struct FrameCase {
    const char* name;
    uint32_t linkType;
    Bytes frame;
    ExtractStatus status;
    // Stands last with a default so that rows can omit it. Only the cooked framings here carry a
    // packet type; the others must report Unknown.
    LinkDirection direction = LinkDirection::Unknown;
};

// Changes one byte of a copy and leaves the rest as built. An index past the end throws from at(),
// which fails the test instead of writing outside the buffer.
Bytes SetByte(Bytes b, size_t index, uint8_t value) {
    b.at(index) = value;
    return b;
}

// Wraps the same RTCP payload in each framing and expects exactly those bytes back, so a header
// measured wrongly by even one byte shows up as a payload difference.
TEST(FrameExtraction, FindsTheRtcpPayloadUnderEverySupportedFraming) {
    const Bytes rtcp = Concat({test::RtcpReceiverReport(0x22), test::RtcpSdesCname(0x22, "bob@192.0.2.2")});
    const Bytes v4 = test::Ipv4Udp("192.0.2.1", "192.0.2.2", 40000, 5005, rtcp);
    const Bytes v6 = test::Ipv6Udp("2001:db8::1", "2001:db8::2", 40000, 5005, rtcp);
    test::Ipv4Options withOptions;
    // Four option bytes lengthen the IPv4 header from 20 to 24 bytes, so a reader that assumed a
    // fixed header would look for UDP too early.
    withOptions.options = {0x94, 0x04, 0x00, 0x00};  // router alert
    // The authentication header counts its length in 4-byte units, the other extension headers in
    // 8-byte units. UDP is found only if both kinds are measured correctly in one chain.
    const Bytes v6Chain = test::Ipv6Udp("2001:db8::1", "2001:db8::2", 40000, 5005, rtcp,
                                        {test::Ipv6OptionsHeader(0, 1), test::Ipv6OptionsHeader(43, 3),
                                         test::Ipv6AuthHeader(), test::Ipv6OptionsHeader(60, 2)});
    // In the cooked headers packet type 4 is outgoing, while 0 (to us) and 2 (multicast) both
    // count as inbound. The null header's family is in the capturing host's byte order, so both
    // orders appear; the loop header's is always big-endian. IPv6 has different family numbers on
    // different BSDs, hence 30 and 24. The last row appends 22 bytes that the IP and UDP lengths
    // must exclude.
    const FrameCase cases[] = {
        {"Ethernet IPv4", linktype::kEthernet, test::Ethernet(0x0800, v4), ExtractStatus::Rtcp},
        {"Ethernet IPv6", linktype::kEthernet, test::Ethernet(0x86DD, v6), ExtractStatus::Rtcp},
        {"802.1Q", linktype::kEthernet, test::Ethernet(0x0800, v4, {0x8100}), ExtractStatus::Rtcp},
        {"802.1ad QinQ", linktype::kEthernet, test::Ethernet(0x86DD, v6, {0x88A8, 0x8100}), ExtractStatus::Rtcp},
        {"IPv4 options", linktype::kEthernet,
         test::Ethernet(0x0800, test::Ipv4Udp("192.0.2.1", "192.0.2.2", 1, 2, rtcp, withOptions)), ExtractStatus::Rtcp},
        {"IPv6 extension headers", linktype::kRaw, v6Chain, ExtractStatus::Rtcp},
        {"cooked, outgoing", linktype::kLinuxSll, test::LinuxSll(4, 0x0800, v4), ExtractStatus::Rtcp,
         LinkDirection::Outbound},
        {"cooked, to us", linktype::kLinuxSll, test::LinuxSll(0, 0x86DD, v6), ExtractStatus::Rtcp,
         LinkDirection::Inbound},
        {"cooked, VLAN tag kept", linktype::kLinuxSll, test::LinuxSll(0, 0x8100, Concat({HexBytes("0064 0800"), v4})),
         ExtractStatus::Rtcp, LinkDirection::Inbound},
        {"cooked v2, outgoing", linktype::kLinuxSll2, test::LinuxSll2(4, 0x86DD, v6), ExtractStatus::Rtcp,
         LinkDirection::Outbound},
        {"cooked v2, multicast", linktype::kLinuxSll2, test::LinuxSll2(2, 0x0800, v4), ExtractStatus::Rtcp,
         LinkDirection::Inbound},
        {"raw IPv4", linktype::kRaw, v4, ExtractStatus::Rtcp},
        {"LINKTYPE_IPV4", linktype::kIpv4, v4, ExtractStatus::Rtcp},
        {"LINKTYPE_IPV6", linktype::kIpv6, v6, ExtractStatus::Rtcp},
        {"null, little-endian", linktype::kNull, test::NullHeader(2, false, v4), ExtractStatus::Rtcp},
        {"null, big-endian IPv6", linktype::kNull, test::NullHeader(30, true, v6), ExtractStatus::Rtcp},
        {"loop", linktype::kLoop, test::LoopHeader(24, v6), ExtractStatus::Rtcp},
        {"Ethernet padding and FCS after IP", linktype::kEthernet,
         Concat({test::Ethernet(0x0800, v4), Bytes(22, 0xEE)}), ExtractStatus::Rtcp},
    };
    for (const auto& c : cases) {
        // A fresh result for each row keeps values from an earlier frame from satisfying the
        // checks.
        ExtractedDatagram out;
        // Must be an assertion: the checks below read the payload and addresses, which mean
        // nothing if extraction failed.
        ASSERT_EQ(ExtractRtcp(c.linkType, c.frame, out), c.status) << c.name;
        EXPECT_EQ(out.linkDirection, c.direction) << c.name;
        EXPECT_EQ(Bytes(out.payload.begin(), out.payload.end()), rtcp) << c.name;
        // The payload has to point into the frame itself, not at a copy, so it is valid only while
        // the frame's bytes live. These two bounds check both of its ends.
        EXPECT_GE(out.payload.data(), c.frame.data()) << c.name;
        EXPECT_LE(out.payload.data() + out.payload.size(), c.frame.data() + c.frame.size()) << c.name;
        // The two ends, whatever the framing: the far end is the source of
        // what came in and the destination of what went out.
        if (c.name == std::string("IPv4 options")) continue;  // its own ports
        const bool v6Frame = out.source.version == 6;
        EXPECT_EQ(out.sourcePort, 40000) << c.name;
        EXPECT_EQ(out.destinationPort, 5005) << c.name;
        // The direction is passed in by hand, 0 for received and 1 for sent, so every framing
        // checks both ends whatever its link layer reported. IPv6 addresses are bracketed to keep
        // their colons apart from the port's.
        EXPECT_EQ(RemoteText(FlowOf(out, 0, "")), v6Frame ? "[2001:db8::1]:40000" : "192.0.2.1:40000") << c.name;
        EXPECT_EQ(RemoteText(FlowOf(out, 1, "")), v6Frame ? "[2001:db8::2]:5005" : "192.0.2.2:5005") << c.name;
    }
}

// Separates Malformed, where header fields contradict each other or the protocol, from Truncated,
// where a claimed length runs past the bytes present.
TEST(FrameExtraction, RefusesWhatIsNotACompleteRtcpDatagram) {
    const Bytes rtcp = test::RtcpReceiverReport(0x22);
    const Bytes v4 = test::Ipv4Udp("192.0.2.1", "192.0.2.2", 40000, 5005, rtcp);
    const Bytes v6 = test::Ipv6Udp("2001:db8::1", "2001:db8::2", 40000, 5005, rtcp);
    test::Ipv4Options moreFragments, laterFragment, lyingTotal;
    // Sets only the more-fragments bit, with offset 0: a first fragment, which does hold the UDP
    // header but not the whole datagram.
    moreFragments.flagsOffset = 0x2000;
    // Offset 16 in units of 8 bytes, so byte 128, with more-fragments clear: a last fragment,
    // recognizable only by its offset.
    laterFragment.flagsOffset = 0x0010;
    // The true total is 20 + 8 + 32 = 60 bytes. Claiming 56 leaves 36 for UDP, whose own length
    // still says 40.
    lyingTotal.totalLengthDelta = -4;
    const Bytes v4Header = Bytes(v4.begin(), v4.begin() + 20);
    const Bytes v6Header = Bytes(v6.begin(), v6.begin() + 40);
    // The extension header takes 24 bytes after the 40-byte IPv6 header, so the row that keeps 50
    // bytes ends 10 bytes into it.
    const Bytes v6Hop = test::Ipv6Udp("2001:db8::1", "2001:db8::2", 1, 2, rtcp, {test::Ipv6OptionsHeader(0, 3)});
    // Joins a valid IP header to a chosen transport part and rewrites the 16-bit big-endian length
    // at the given offset: 2 for IPv4's total length, 4 for IPv6's payload length. The two differ
    // in meaning, as IPv4's includes the header.
    auto withLength = [](Bytes header, size_t ipLengthOffset, size_t ipLength, const Bytes& transport) {
        header[ipLengthOffset] = uint8_t(ipLength >> 8);
        header[ipLengthOffset + 1] = uint8_t(ipLength);
        return Concat({header, transport});
    };
    // A total length of 12 is below the 20-byte header, and a UDP length of 7 below its own 8, so
    // both are Malformed. A UDP length of 48 where 40 bytes remain is Truncated. First byte 0x55
    // fails on its version, 0x44 on a header length of 4 words, or 16 bytes. Nine VLAN tags are
    // refused although valid IPv4 lies beneath them.
    const FrameCase cases[] = {
        {"802.11 link type", 105, test::Ethernet(0x0800, v4), ExtractStatus::UnsupportedLink},
        {"ARP", linktype::kEthernet, test::Ethernet(0x0806, Bytes(28)), ExtractStatus::NotIp},
        {"Ethernet header cut", linktype::kEthernet, Bytes(10), ExtractStatus::Truncated},
        {"nine VLAN tags", linktype::kEthernet, test::Ethernet(0x0800, v4, std::vector<uint16_t>(9, 0x8100)),
         ExtractStatus::NotIp},
        {"raw IP version 5", linktype::kRaw, SetByte(v4, 0, 0x55), ExtractStatus::NotIp},
        {"null, unknown family", linktype::kNull, test::NullHeader(7, false, v4), ExtractStatus::NotIp},
        {"cooked header cut", linktype::kLinuxSll, Bytes(12), ExtractStatus::Truncated},
        {"TCP", linktype::kRaw, SetByte(v4, 9, 6), ExtractStatus::NotUdp},
        {"IPv4 more fragments", linktype::kRaw, test::Ipv4Udp("192.0.2.1", "192.0.2.2", 1, 2, rtcp, moreFragments),
         ExtractStatus::Fragment},
        {"IPv4 later fragment", linktype::kRaw, test::Ipv4Udp("192.0.2.1", "192.0.2.2", 1, 2, rtcp, laterFragment),
         ExtractStatus::Fragment},
        {"IPv6 fragment header", linktype::kRaw,
         test::Ipv6Udp("2001:db8::1", "2001:db8::2", 1, 2, rtcp, {test::Ipv6FragmentHeader(0x0001)}),
         ExtractStatus::Fragment},
        {"IPv6 ESP", linktype::kRaw, SetByte(v6, 6, 50), ExtractStatus::NotUdp},
        {"IPv4 header length 16", linktype::kRaw, SetByte(v4, 0, 0x44), ExtractStatus::Malformed},
        {"Ethernet IPv4 carrying IPv6", linktype::kEthernet, test::Ethernet(0x0800, v6), ExtractStatus::Malformed},
        {"IPv4 total length below its header", linktype::kRaw, withLength(v4Header, 2, 12, {}),
         ExtractStatus::Malformed},
        {"IPv6 jumbogram", linktype::kRaw, withLength(v6Header, 4, 0, Bytes(48)), ExtractStatus::Malformed},
        {"UDP length below 8", linktype::kRaw, withLength(v4Header, 2, 20 + 8 + 32, test::UdpWithLength(7, rtcp)),
         ExtractStatus::Malformed},
        {"frame cut by the snapshot length", linktype::kRaw, Bytes(v4.begin(), v4.end() - 10),
         ExtractStatus::Truncated},
        {"IPv6 without its UDP header", linktype::kRaw, v6Header, ExtractStatus::Truncated},
        {"IPv6 extension header cut", linktype::kRaw, Bytes(v6Hop.begin(), v6Hop.begin() + 50),
         ExtractStatus::Truncated},
        {"UDP length beyond the datagram", linktype::kRaw,
         withLength(v4Header, 2, 20 + 8 + 32, test::UdpWithLength(8 + 40, rtcp)), ExtractStatus::Truncated},
        {"IP total length shorter than UDP's", linktype::kRaw,
         test::Ipv4Udp("192.0.2.1", "192.0.2.2", 1, 2, rtcp, lyingTotal), ExtractStatus::Truncated},
        {"RTP", linktype::kRaw, test::Ipv4Udp("192.0.2.1", "192.0.2.2", 1, 2, test::RtpPacket(0, false, 160)),
         ExtractStatus::NotRtcp},
    };
    for (const auto& c : cases) {
        ExtractedDatagram out;
        EXPECT_EQ(ExtractRtcp(c.linkType, c.frame, out), c.status) << c.name;
    }
}

TEST(DirectionRule, LocalAddressesOverrideTheLinkLayerWhichOverridesInterfaceAddresses) {
    const IpAddress mine = *IpAddress::Parse("192.0.2.1");
    const IpAddress other = *IpAddress::Parse("192.0.2.2");
    const IpAddress mine6 = *IpAddress::Parse("2001:db8::1");
    DirectionRule byInterface;
    byInterface.interfaceAddresses = {mine, mine6};
    // The two lists disagree on purpose: if the interface list were consulted while an override is
    // set, the other address would come out as sent.
    DirectionRule byLocal;
    byLocal.localOverride = {mine};
    byLocal.interfaceAddresses = {other};
    struct Case {
        const DirectionRule& rule;
        LinkDirection link;
        IpAddress source;
        // 1 when the source is this host, 0 when the datagram was received, the same numbers
        // FlowOf takes.
        uint8_t sent;
    } cases[] = {
        {byInterface, LinkDirection::Unknown, mine, 1},  {byInterface, LinkDirection::Unknown, mine6, 1},
        {byInterface, LinkDirection::Unknown, other, 0}, {byInterface, LinkDirection::Outbound, other, 1},
        {byInterface, LinkDirection::Inbound, mine, 0},  {byLocal, LinkDirection::Inbound, mine, 1},
        {byLocal, LinkDirection::Outbound, other, 0},    {byLocal, LinkDirection::Unknown, other, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule.Decide(c.link, c.source), c.sent) << c.source.ToString() << " link " << int(c.link);
    // The same bytes as IPv4 and as IPv6 are different addresses.
    IpAddress v6WithV4Bytes = mine;
    v6WithV4Bytes.version = 6;
    // With the link direction unknown the interface list decides, and the IPv4 form of these bytes
    // is on it and would give 1.
    EXPECT_EQ(byInterface.Decide(LinkDirection::Unknown, v6WithV4Bytes), 0);
}

}  // namespace
}  // namespace kestrine
