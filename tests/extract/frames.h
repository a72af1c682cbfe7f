// SPDX-License-Identifier: Apache-2.0
#pragma once
// Builders of the bytes the extraction reads: RTCP and other UDP payloads,
// IPv4/IPv6 and UDP headers, link-layer framings, and pcap/pcapng files.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrine::test {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts);
Bytes HexBytes(const std::string& hex);  // "80c9 0001 ..." (spaces ignored)
std::string ToHex(const uint8_t* data, size_t size);

// RTCP packets (RFC 3550), whole and valid.
Bytes RtcpReceiverReport(uint32_t ssrc);  // RR with one report block: 32 bytes
Bytes RtcpSenderReport(uint32_t ssrc);    // SR without report blocks: 28 bytes
Bytes RtcpSdesCname(uint32_t ssrc, const std::string& cname);
Bytes RtpPacket(uint8_t payloadType, bool marker, size_t payloadSize);

struct Ipv4Options {
    uint16_t flagsOffset = 0x4000;  // don't fragment
    Bytes options;                  // a multiple of 4 bytes
    int totalLengthDelta = 0;       // to make the header lie
};
Bytes Ipv4Udp(const std::string& src, const std::string& dst, uint16_t srcPort, uint16_t dstPort, const Bytes& payload,
              const Ipv4Options& o = {});
// Extension headers are chained before UDP in the order given.
struct Ipv6Ext {
    uint8_t type;
    Bytes body;  // everything after the next-header byte
};
Ipv6Ext Ipv6OptionsHeader(uint8_t type, size_t eightOctets);  // hop-by-hop, routing, destination options
Ipv6Ext Ipv6FragmentHeader(uint16_t offsetFlags);
Ipv6Ext Ipv6AuthHeader();
Bytes Ipv6Udp(const std::string& src, const std::string& dst, uint16_t srcPort, uint16_t dstPort, const Bytes& payload,
              const std::vector<Ipv6Ext>& extensions = {});
// A UDP header claiming `udpLength` over `payload` (to make it lie).
Bytes UdpWithLength(uint16_t udpLength, const Bytes& payload);

Bytes Ethernet(uint16_t etherType, const Bytes& l3, const std::vector<uint16_t>& tagTypes = {});
Bytes LinuxSll(uint16_t packetType, uint16_t protocol, const Bytes& l3);
Bytes LinuxSll2(uint8_t packetType, uint16_t protocol, const Bytes& l3);
Bytes NullHeader(uint32_t family, bool bigEndian, const Bytes& l3);
Bytes LoopHeader(uint32_t family, const Bytes& l3);

class PcapngWriter {
public:
    explicit PcapngWriter(bool bigEndian = false);
    uint32_t AddInterface(uint16_t linkType, int tsResolution = -1, int64_t tsOffset = 0);
    // `flags` < 0: no epb_flags option.
    void AddPacket(uint32_t interfaceId, uint64_t ticks, const Bytes& frame, int64_t flags = -1);
    void AddSimplePacket(const Bytes& frame);
    void AddOtherBlock(uint32_t type, const Bytes& body);
    void AddSection();
    const Bytes& bytes() const { return m_bytes; }

private:
    void Block(uint32_t type, const Bytes& body);
    void U16(Bytes& b, uint16_t v) const;
    void U32(Bytes& b, uint32_t v) const;
    bool m_big;
    uint32_t m_interfaces = 0;
    Bytes m_bytes;
};

class PcapWriter {
public:
    PcapWriter(uint32_t linkType, bool nanoseconds = false, bool bigEndian = false);
    void AddPacket(uint32_t seconds, uint32_t fraction, const Bytes& frame);
    const Bytes& bytes() const { return m_bytes; }

private:
    void U32(uint32_t v);
    bool m_big;
    Bytes m_bytes;
};

// A new directory under /tmp, removed with its contents at the end. Mode 0711:
// a service that gave up root must still reach its socket in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // Writes `bytes` to the file `name` in the directory; returns its path.
    std::string Write(const std::string& name, const Bytes& bytes) const;

private:
    std::string m_path;
};

}  // namespace kestrine::test
