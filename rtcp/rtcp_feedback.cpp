// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_feedback.h"

#include <bit>
#include <cmath>

#include "capture/byte_reader.h"
#include "rtcp/rtcp_header.h"

namespace kestrine {

// Decodes RTCP feedback messages: ReadFeedbackPacket splits off the common fields, and the other
// readers interpret its FCI by format. The FCI and the SSRC lists are views, so the packet's bytes
// must outlive them.
bool SsrcList::Read(size_t i, uint32_t& ssrc) const {
    if (i >= count) return false;
    ByteReader r(bytes);
    return r.Skip(i * stride) && r.ReadU32BE(ssrc);
}

bool ReadFeedbackPacket(std::span<const uint8_t> packet, FeedbackPacket& out) {
    ByteReader r(packet);
    RtcpHeader header;
    // At least 12 bytes means both SSRC reads below succeed and the FCI size cannot wrap.
    if (!ReadRtcpHeader(r, header) || header.size() < kFeedbackFciOffset || header.size() > packet.size()) return false;
    FeedbackPacket p;
    p.type = header.type;
    p.fmt = header.count;  // FMT stands where SR and RR keep their count
    r.ReadU32BE(p.sender);
    r.ReadU32BE(p.media);
    if (!r.ReadBytes(header.size() - kFeedbackFciOffset, p.fci)) return false;
    out = p;
    return true;
}

// Type and FMT are not checked here, so the caller picks the packets. An item with BLP 0x0005
// counts 3: its PID and two set bits.
uint64_t NackedPackets(const FeedbackPacket& p) {
    ByteReader r(p.fci);
    uint64_t packets = 0;
    uint16_t pid = 0, blp = 0;
    while (r.ReadU16BE(pid) && r.ReadU16BE(blp)) packets += 1 + uint64_t(std::popcount(blp));
    return packets;
}

bool ReadFirSsrcs(const FeedbackPacket& p, SsrcList& out) {
    if (p.fci.size() % kFirEntrySize != 0) return false;
    out = SsrcList{p.fci, kFirEntrySize, p.fci.size() / kFirEntrySize};
    return true;
}

bool ReadRemb(const FeedbackPacket& p, Remb& out) {
    if (p.type != kRtcpPsfb || p.fmt != kFmtAppLayer) return false;
    ByteReader r(p.fci);
    constexpr uint32_t kRembId = uint32_t('R') << 24 | uint32_t('E') << 16 | uint32_t('M') << 8 | 'B';
    uint32_t id = 0, rate = 0;
    uint8_t count = 0;
    if (!r.ReadU32BE(id) || id != kRembId || !r.ReadU8(count) || !r.ReadU24BE(rate)) return false;
    std::span<const uint8_t> ssrcs;
    if (!r.ReadBytes(size_t(count) * 4, ssrcs)) return false;
    // The top 6 of the 24 bits are the exponent, the low 18 the mantissa: 0x080003 gives 3 * 2^2 =
    // 12 bits per second.
    const uint32_t exponent = rate >> 18;
    const uint32_t mantissa = rate & 0x3FFFF;
    out.bitsPerSecond = std::ldexp(double(mantissa), int(exponent));
    out.ssrcs = SsrcList{ssrcs, 4, count};
    return true;
}

}  // namespace kestrine
