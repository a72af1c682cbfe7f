// SPDX-License-Identifier: Apache-2.0
#include "tests/extract/frames.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kestrine::test {
namespace {

// Builds packets and capture files byte by byte in memory, so that tests need no recorded
// captures. Builders nest from the inside out: an RTCP or RTP payload goes into a UDP/IP builder,
// its result into a link-layer builder, and the frame into PcapngWriter or PcapWriter. Network
// headers go through the big-endian Put16 and Put32, whereas the writers have their own U16 and
// U32 that follow the byte order chosen at construction. Lengths are derived from the actual
// contents unless a parameter exists to falsify them. TempDir puts finished bytes on disk for code
// that reads files.
void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, uint16_t(v >> 16));
    Put16(b, uint16_t(v));
}
// The two vectors must be distinct, since inserting a vector's own range into itself is undefined.
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Yields network byte order, as inet_pton writes it. Text that does not parse throws, so a
// mistyped address stops the test instead of becoming zeros.
Bytes Address(int family, const std::string& text) {
    Bytes out(family == AF_INET ? 4 : 16);
    if (inet_pton(family, text.c_str(), out.data()) != 1) throw std::invalid_argument(text);
    return out;
}

}  // namespace

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) Append(out, p);
    return out;
}

// Spaces are removed before pairing, so groups may have any length: "16fefd 00" gives four bytes.
// A last digit without a partner is dropped.
Bytes HexBytes(const std::string& hex) {
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const uint8_t* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

Bytes RtcpReceiverReport(uint32_t ssrc) {
    // 0x81 is version 2 with a report count of 1. The length 7 is the 32 bytes in words, 8, minus
    // one.
    Bytes b{0x81, 201};
    Put16(b, 7);
    Put32(b, ssrc);
    Put32(b, 0x11223344);  // reportee
    Put32(b, 0x05000010);  // fraction lost, cumulative lost
    Put32(b, 1000);        // highest sequence
    Put32(b, 20);          // jitter
    Put32(b, 0);           // LSR
    Put32(b, 0);           // DLSR
    return b;
}

Bytes RtcpSenderReport(uint32_t ssrc) {
    // Version 2 with a report count of 0, so the packet ends after the sender information: 28
    // bytes, length 28 / 4 - 1 = 6.
    Bytes b{0x80, 200};
    Put16(b, 6);
    Put32(b, ssrc);
    // Sender information in RFC 3550 order: the NTP timestamp in two words, the RTP timestamp, the
    // packet count and the octet count.
    Put32(b, 0xEECBF345);
    Put32(b, 0x10624DD2);
    Put32(b, 90000);
    Put32(b, 42);
    Put32(b, 4200);
    return b;
}

// The item's length is one byte, so cname may have at most 255 characters. With 15 the chunk is 4
// + 2 + 15 + 1 = 22 bytes, padded to 24, and the packet 28.
Bytes RtcpSdesCname(uint32_t ssrc, const std::string& cname) {
    Bytes chunk;
    Put32(chunk, ssrc);
    chunk.push_back(1);
    chunk.push_back(uint8_t(cname.size()));
    chunk.insert(chunk.end(), cname.begin(), cname.end());
    // Ends the item list and is needed even when the chunk is already aligned; the padding after
    // it may add nothing.
    chunk.push_back(0);
    while (chunk.size() % 4) chunk.push_back(0);
    Bytes b{0x81, 202};
    // The field wants total words minus one. The header is exactly one word, so the chunk's word
    // count is that value.
    Put16(b, uint16_t(chunk.size() / 4));
    Append(b, chunk);
    return b;
}

// A 12-byte header and filler. The marker shares a byte with the payload type, which must stay
// below 128: marker and type 72 give 0x80 | 72 = 200.
Bytes RtpPacket(uint8_t payloadType, bool marker, size_t payloadSize) {
    Bytes b{0x80, uint8_t((marker ? 0x80 : 0) | payloadType)};
    Put16(b, 1234);
    Put32(b, 0xCAFE0000);
    Put32(b, 0x1234ABCD);
    b.resize(b.size() + payloadSize, 0x55);
    return b;
}

Bytes UdpWithLength(uint16_t udpLength, const Bytes& payload) {
    Bytes b;
    Put16(b, 40000);
    Put16(b, 5005);
    Put16(b, udpLength);
    Put16(b, 0);
    Append(b, payload);
    return b;
}

// The options must be a multiple of 4 bytes and at most 40, or the header length no longer fits
// its four bits. Four bytes of options give 5 + 1 = 6 words, first byte 0x46.
Bytes Ipv4Udp(const std::string& src, const std::string& dst, uint16_t srcPort, uint16_t dstPort, const Bytes& payload,
              const Ipv4Options& o) {
    Bytes udp;
    Put16(udp, srcPort);
    Put16(udp, dstPort);
    Put16(udp, uint16_t(8 + payload.size()));
    Put16(udp, 0);
    Append(udp, payload);
    Bytes b{uint8_t(0x40 | (5 + o.options.size() / 4)), 0};
    // The delta alters the written field, never the bytes that follow: a 32-byte payload with -4
    // states 56 while 60 bytes are laid down.
    Put16(b, uint16_t(20 + o.options.size() + udp.size() + o.totalLengthDelta));
    Put16(b, 0x1234);
    Put16(b, o.flagsOffset);
    b.push_back(64);
    b.push_back(17);
    // The header checksum is left zero, not computed, so these packets do not suit a reader that
    // verifies it.
    Put16(b, 0);
    Append(b, Address(AF_INET, src));
    Append(b, Address(AF_INET, dst));
    Append(b, o.options);
    Append(b, udp);
    return b;
}

// The body lacks the next-header byte, which Ipv6Udp supplies. For 2 units it has 15 bytes, a
// length byte of 1 (units beyond the first) and a PadN of 16 - 4 = 12 data bytes. eightOctets must
// be at least 1, and at most 32 for the PadN length to fit its byte.
Ipv6Ext Ipv6OptionsHeader(uint8_t type, size_t eightOctets) {
    Bytes body{uint8_t(eightOctets - 1)};
    body.resize(eightOctets * 8 - 1, 0);
    if (body.size() >= 3) body[1] = 1, body[2] = uint8_t(eightOctets * 8 - 4);  // one PadN option filling it
    return {type, body};
}

// The offset sits in the upper 13 bits and the more-fragments flag in the lowest, so 0x0001 is a
// first fragment. With the next-header byte the header has 8 bytes.
Ipv6Ext Ipv6FragmentHeader(uint16_t offsetFlags) {
    Bytes body{0};
    Put16(body, offsetFlags);
    Put32(body, 0xABCD);
    return {44, body};
}

// The length counts 4-byte words minus two, unlike the options headers. Read by their rule, the 2
// would mean (2 + 1) * 8 = 24 bytes.
Ipv6Ext Ipv6AuthHeader() {
    Bytes body{2, 0, 0};  // 16 bytes in all: (2 + 2) * 4
    Put32(body, 0x100);   // SPI
    Put32(body, 1);       // sequence
    Put32(body, 0);       // ICV
    return {51, body};
}

Bytes Ipv6Udp(const std::string& src, const std::string& dst, uint16_t srcPort, uint16_t dstPort, const Bytes& payload,
              const std::vector<Ipv6Ext>& extensions) {
    Bytes chain;
    for (size_t i = 0; i < extensions.size(); ++i) {
        // Each header names the type of its successor, and the last one names UDP, 17. For types 0
        // and 43 the fixed header says 0, the first extension 43 and the second 17.
        chain.push_back(i + 1 < extensions.size() ? extensions[i + 1].type : 17);
        Append(chain, extensions[i].body);
    }
    Bytes udp;
    Put16(udp, srcPort);
    Put16(udp, dstPort);
    Put16(udp, uint16_t(8 + payload.size()));
    Put16(udp, 0);
    Append(udp, payload);
    Bytes b{0x60, 0, 0, 0};
    // Covers the extension headers as well as UDP, but not the fixed 40 bytes.
    Put16(b, uint16_t(chain.size() + udp.size()));
    b.push_back(extensions.empty() ? 17 : extensions[0].type);
    b.push_back(64);
    Append(b, Address(AF_INET6, src));
    Append(b, Address(AF_INET6, dst));
    Append(b, chain);
    Append(b, udp);
    return b;
}

// Tags stand between the addresses and the EtherType, outermost first, at four bytes each. Neither
// minimum-size padding nor a frame check sequence is added; a test that wants trailing bytes
// appends them.
Bytes Ethernet(uint16_t etherType, const Bytes& l3, const std::vector<uint16_t>& tagTypes) {
    Bytes b{0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2};
    for (uint16_t tag : tagTypes) {
        Put16(b, tag);
        Put16(b, 100);  // VLAN id
    }
    Put16(b, etherType);
    Append(b, l3);
    return b;
}

// Makes a 16-byte header with the protocol in its last two bytes. The 6-byte address is padded to
// its fixed field of 8.
Bytes LinuxSll(uint16_t packetType, uint16_t protocol, const Bytes& l3) {
    Bytes b;
    Put16(b, packetType);
    Put16(b, 1);  // ARPHRD_ETHER
    Put16(b, 6);
    Append(b, {0x02, 0, 0, 0, 0, 1, 0, 0});
    Put16(b, protocol);
    Append(b, l3);
    return b;
}

// Version 2 moves the protocol to the front and narrows the packet type to one byte; the header is
// 20 bytes.
Bytes LinuxSll2(uint8_t packetType, uint16_t protocol, const Bytes& l3) {
    Bytes b;
    Put16(b, protocol);
    Put16(b, 0);
    Put32(b, 2);  // interface index
    Put16(b, 1);  // ARPHRD_ETHER
    b.push_back(packetType);
    b.push_back(6);
    Append(b, {0x02, 0, 0, 0, 0, 1, 0, 0});
    Append(b, l3);
    return b;
}

// The family is in the capturing machine's byte order, so both orders occur: 2 becomes 02 00 00 00
// or 00 00 00 02.
Bytes NullHeader(uint32_t family, bool bigEndian, const Bytes& l3) {
    Bytes b;
    if (bigEndian)
        Put32(b, family);
    else
        b = {uint8_t(family), uint8_t(family >> 8), uint8_t(family >> 16), uint8_t(family >> 24)};
    Append(b, l3);
    return b;
}

Bytes LoopHeader(uint32_t family, const Bytes& l3) { return NullHeader(family, true, l3); }

// A section header has to be the first block, so it is written here; m_big is set before it
// because the block depends on it.
PcapngWriter::PcapngWriter(bool bigEndian) : m_big(bigEndian) { AddSection(); }

void PcapngWriter::U16(Bytes& b, uint16_t v) const {
    if (m_big)
        Put16(b, v);
    else
        b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
void PcapngWriter::U32(Bytes& b, uint32_t v) const {
    if (m_big)
        Put32(b, v);
    else
        b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// Pads first, so that the length written at both ends includes the padding: a 9-byte body becomes
// 12 and the block 24 bytes.
void PcapngWriter::Block(uint32_t type, const Bytes& body) {
    Bytes padded = body;
    while (padded.size() % 4) padded.push_back(0);
    U32(m_bytes, type);
    U32(m_bytes, uint32_t(padded.size() + 12));
    Append(m_bytes, padded);
    U32(m_bytes, uint32_t(padded.size() + 12));
}

void PcapngWriter::AddSection() {
    Bytes body;
    // The byte-order magic. A reader learns the section's byte order from how this value appears,
    // so it must go through U32.
    U32(body, 0x1A2B3C4D);
    U16(body, 1);
    U16(body, 0);
    U32(body, 0xFFFFFFFF);
    U32(body, 0xFFFFFFFF);  // section length unknown
    Block(0x0A0D0D0A, body);
    // Interface ids count from 0 within a section, so interfaces must be added again before
    // packets of the new section can refer to them.
    m_interfaces = 0;
}

uint32_t PcapngWriter::AddInterface(uint16_t linkType, int tsResolution, int64_t tsOffset) {
    Bytes body;
    U16(body, linkType);
    U16(body, 0);
    U32(body, 0);  // no snapshot length
    // A negative value omits the option, which leaves readers at the default of microseconds. The
    // one-byte value is padded to four, while its stated length stays 1.
    if (tsResolution >= 0) {
        U16(body, 9);
        U16(body, 1);
        Append(body, {uint8_t(tsResolution), 0, 0, 0});
    }
    if (tsOffset != 0) {
        U16(body, 14);
        U16(body, 8);
        const uint64_t v = uint64_t(tsOffset);
        // A 64-bit value follows the section's byte order as a whole, so little-endian puts the
        // low word first. The packet timestamp in AddPacket differs: its high word comes first in
        // either order.
        if (m_big)
            U32(body, uint32_t(v >> 32)), U32(body, uint32_t(v));
        else
            U32(body, uint32_t(v)), U32(body, uint32_t(v >> 32));
    }
    U16(body, 0);
    U16(body, 0);
    Block(1, body);
    return m_interfaces++;
}

// interfaceId is written unchecked. The frame is padded here because options may follow it, while
// both length fields keep the unpadded size.
void PcapngWriter::AddPacket(uint32_t interfaceId, uint64_t ticks, const Bytes& frame, int64_t flags) {
    Bytes body;
    U32(body, interfaceId);
    U32(body, uint32_t(ticks >> 32));
    U32(body, uint32_t(ticks));
    U32(body, uint32_t(frame.size()));
    U32(body, uint32_t(frame.size()));
    Append(body, frame);
    while (body.size() % 4) body.push_back(0);
    if (flags >= 0) {
        U16(body, 2);
        U16(body, 4);
        U32(body, uint32_t(flags));
        U16(body, 0);
        U16(body, 0);
    }
    Block(6, body);
}

// This block has neither an interface id nor a timestamp; by the format it belongs to the
// section's first interface, which must exist.
void PcapngWriter::AddSimplePacket(const Bytes& frame) {
    Bytes body;
    U32(body, uint32_t(frame.size()));
    Append(body, frame);
    Block(3, body);
}

// Numbers inside the body must already be in the writer's byte order, as the body is copied
// unchanged apart from padding.
void PcapngWriter::AddOtherBlock(uint32_t type, const Bytes& body) { Block(type, body); }

PcapWriter::PcapWriter(uint32_t linkType, bool nanoseconds, bool bigEndian) : m_big(bigEndian) {
    // The magic tells readers both the byte order and the unit of the fraction in AddPacket, which
    // is stored unscaled.
    U32(nanoseconds ? 0xA1B23C4D : 0xA1B2C3D4);
    m_bytes.insert(m_bytes.end(),
                   m_big ? std::initializer_list<uint8_t>{0, 2, 0, 4} : std::initializer_list<uint8_t>{2, 0, 4, 0});
    U32(0);
    U32(0);
    U32(262144);
    U32(linkType);
}

void PcapWriter::U32(uint32_t v) {
    if (m_big)
        Put32(m_bytes, v);
    else
        m_bytes.insert(m_bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// Unlike pcapng, records are not padded; the next one begins right after the frame.
void PcapWriter::AddPacket(uint32_t seconds, uint32_t fraction, const Bytes& frame) {
    U32(seconds);
    U32(fraction);
    U32(uint32_t(frame.size()));
    U32(uint32_t(frame.size()));
    Append(m_bytes, frame);
}

TempDir::TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place. It creates the
    // directory with mode 0700, hence the chmod afterwards.
    char pattern[] = "/tmp/norveld-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    ::chmod(m_path.c_str(), 0711);
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would terminate the process.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// An existing file of that name is replaced. Subdirectories in the name are not created, so
// opening fails and throws if they are absent.
std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = *this / name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace kestrine::test
