#include "rtcp/record_lookahead.h"

#include "capture/byte_reader.h"

namespace kestrine {
namespace {

constexpr uint8_t kSr = 200, kRr = 201, kSdes = 202;
constexpr size_t kBlockSize = 24;

void AddPair(RecordLookups& out, uint32_t first, uint32_t second) {
    if (out.pairCount < RecordLookups::kMax) out.pairs[out.pairCount++] = {first, second};
}

// The blocks of an SR or an RR: the block's source first, the reporter second.
void ScanBlocks(ByteReader r, uint32_t reporter, int blocks, RecordLookups& out) {
    for (int j = 0; j < blocks; ++j) {
        uint32_t source = 0;
        if (!r.ReadU32BE(source) || !r.Skip(kBlockSize - 4)) return;
        AddPair(out, source, reporter);
    }
}

}  // namespace

void ScanRecordLookups(std::span<const uint8_t> data, RecordLookups& out) {
    out.pairCount = out.sdesCount = 0;
    ByteReader r(data);
    while (r.remaining() >= 8) {
        uint8_t first = 0, type = 0;
        uint16_t words = 0;
        uint32_t ssrc = 0;
        ByteReader packet = r;
        packet.ReadU8(first);
        packet.ReadU8(type);
        packet.ReadU16BE(words);
        packet.ReadU32BE(ssrc);
        const int count = first & 0x1F;
        if (type == kSr) {
            if (count == 0) AddPair(out, ssrc, 0);
            if (packet.Skip(20)) ScanBlocks(packet, ssrc, count, out);
        } else if (type == kRr) {
            ScanBlocks(packet, ssrc, count, out);
        } else if (type == kSdes && count > 0 && out.sdesCount < RecordLookups::kMax) {
            out.sdes[out.sdesCount++] = ssrc;
        }
        if (!r.Skip((size_t(words) + 1) * 4)) return;
    }
}

}  // namespace kestrine
