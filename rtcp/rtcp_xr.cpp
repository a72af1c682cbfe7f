// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_xr.h"

#include "capture/byte_reader.h"
#include "rtcp/rtcp_header.h"

namespace kestrine {
namespace {

// Decodes one extended report into an ExtendedReport, block by block. ReadExtendedReport checks
// the header, confines a reader to the packet's own size and hands each block's body to ReadBlock,
// which checks the word count for the types it knows and stores the values. Any failure clears the
// result, so a caller never sees part of a packet.
constexpr uint8_t kBtReferenceTime = 4;
constexpr uint8_t kBtDlrr = 5;
constexpr uint8_t kBtStatisticsSummary = 6;
constexpr uint8_t kBtVoipMetrics = 7;

bool ReadVoip(ByteReader& r, XrVoipMetrics& m) {
    uint8_t skip8 = 0;
    uint16_t skip16 = 0;
    // The reads follow the wire order and stop at the first failure. Skipped fields must still be
    // consumed to keep later ones aligned; together they take 32 bytes, the 8 words ReadBlock asks
    // for.
    return r.ReadU32BE(m.ssrc) && r.ReadU8(m.lossRate) && r.ReadU8(m.discardRate) && r.ReadU8(m.burstDensity) &&
           r.ReadU8(m.gapDensity) && r.ReadU16BE(m.burstDurationMs) && r.ReadU16BE(m.gapDurationMs) &&
           r.ReadU16BE(m.roundTripDelayMs) && r.ReadU16BE(m.endSystemDelayMs) && r.Skip(4) &&  // levels, RERL, Gmin
           r.ReadU8(m.rFactor) && r.ReadU8(skip8) && r.ReadU8(m.mosLq) && r.ReadU8(m.mosCq) && r.Skip(2) &&
           r.ReadU16BE(skip16) && r.Skip(4);  // JB nominal, maximum, abs max
}

bool ReadSummary(ByteReader& r, uint8_t flags, XrStatisticsSummary& s) {
    // Flags of 0xA0 set loss and jitter but not duplicates. The numbers below are stored whatever
    // the flags say, so check a flag before using its value.
    s.hasLoss = flags & 0x80;
    s.hasDuplicates = flags & 0x40;
    s.hasJitter = flags & 0x20;
    uint32_t minJitter = 0, maxJitter = 0, devJitter = 0;
    return r.ReadU32BE(s.ssrc) && r.ReadU16BE(s.beginSeq) && r.ReadU16BE(s.endSeq) && r.ReadU32BE(s.lostPackets) &&
           r.ReadU32BE(s.duplicatePackets) && r.ReadU32BE(minJitter) && r.ReadU32BE(maxJitter) &&
           r.ReadU32BE(s.meanJitter) && r.ReadU32BE(devJitter) && r.Skip(4);
}

// One block's body, `words` 32-bit words of it; false when it does not hold
// what its type says.
bool ReadBlock(uint8_t type, uint8_t specific, uint16_t words, ByteReader& body, ExtendedReport& out) {
    switch (type) {
        case kBtReferenceTime: {
            uint32_t msw = 0, lsw = 0;
            if (words != 2 || !body.ReadU32BE(msw) || !body.ReadU32BE(lsw)) return false;
            // A second block of this type replaces the first, whereas the other known types add to
            // their vectors.
            out.referenceTime = uint64_t(msw) << 32 | lsw;
            return true;
        }
        case kBtDlrr: {
            // Each entry takes three words, so 6 words give two entries, and an empty block is
            // valid and adds none.
            if (words % 3 != 0) return false;
            for (uint16_t i = 0; i < words / 3; ++i) {
                XrDlrr d;
                if (!body.ReadU32BE(d.ssrc) || !body.ReadU32BE(d.lastRr) || !body.ReadU32BE(d.delay)) return false;
                out.dlrr.push_back(d);
            }
            return true;
        }
        case kBtStatisticsSummary: {
            XrStatisticsSummary s;
            if (words != 9 || !ReadSummary(body, specific, s)) return false;
            out.summaries.push_back(s);
            return true;
        }
        case kBtVoipMetrics: {
            XrVoipMetrics m;
            if (words != 8 || !ReadVoip(body, m)) return false;
            out.voip.push_back(m);
            return true;
        }
        default:
            return true;  // stepped over by its length
    }
}

}  // namespace

void ExtendedReport::Clear() {
    sender = 0;
    // Reset rather than set to zero, so that an absent block differs from a timestamp of 0.
    referenceTime.reset();
    dlrr.clear();
    summaries.clear();
    voip.clear();
}

bool ReadExtendedReport(std::span<const uint8_t> packet, ExtendedReport& out) {
    out.Clear();
    ByteReader r(packet);
    RtcpHeader header;
    constexpr size_t kFixedSize = kRtcpHeaderSize + 4;  // the header and the sender
    // The size must cover the 8 fixed bytes before they are subtracted from it below, or the
    // unsigned result would wrap.
    if (!ReadRtcpHeader(r, header) || header.type != kRtcpXr || header.size() < kFixedSize ||
        header.size() > packet.size() || !r.ReadU32BE(out.sender)) {
        out.Clear();
        return false;
    }
    // Bytes after the packet's own size are left out: a 16-byte packet in a longer span has 8
    // bytes of blocks.
    ByteReader blocks = r.SubReader(header.size() - kFixedSize);
    while (blocks.remaining() > 0) {
        uint8_t type = 0, specific = 0;
        uint16_t words = 0;
        std::span<const uint8_t> bytes;
        if (!blocks.ReadU8(type) || !blocks.ReadU8(specific) || !blocks.ReadU16BE(words) ||
            !blocks.ReadBytes(size_t(words) * 4, bytes)) {
            out.Clear();
            return false;
        }
        // The body has its own reader, and `blocks` already stands at the next block, so fields
        // left unread here cannot shift what follows.
        ByteReader body(bytes);
        if (!ReadBlock(type, specific, words, body, out)) {
            // Earlier blocks may already be stored in `out`; they go too.
            out.Clear();
            return false;
        }
    }
    return true;
}

}  // namespace kestrine
