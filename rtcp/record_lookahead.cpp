// SPDX-License-Identifier: Apache-2.0
#include "rtcp/record_lookahead.h"

#include "capture/byte_reader.h"
#include "rtcp/rtcp_header.h"
#include "rtcp/rtcp_report_block.h"
#include "rtcp/rtcp_rr.h"
#include "rtcp/rtcp_sr.h"

namespace kestrine {
namespace {

// Every packet the scan reads begins with its header and an SSRC.
constexpr size_t kHeaderAndSsrc = kRtcpHeaderSize + 4;

void AddPair(RecordLookups& out, uint32_t first, uint32_t second) {
    if (out.pairCount < RecordLookups::kMax) out.pairs[out.pairCount++] = {first, second};
}

// The blocks of an SR or an RR: the block's source first, the reporter second.
void ScanBlocks(ByteReader r, uint32_t reporter, int blocks, RecordLookups& out) {
    for (int j = 0; j < blocks; ++j) {
        uint32_t source = 0;
        if (!r.ReadU32BE(source) || !r.Skip(kReportBlockSize - 4)) return;
        AddPair(out, source, reporter);
    }
}

}  // namespace

void ScanRecordLookups(std::span<const uint8_t> data, RecordLookups& out) {
    out.pairCount = out.sdesCount = out.senderCount = 0;
    ByteReader r(data);
    while (r.remaining() >= kHeaderAndSsrc) {
        ByteReader packet = r;
        RtcpHeader header;
        uint32_t ssrc = 0;
        ReadRtcpHeader(packet, header);
        packet.ReadU32BE(ssrc);
        // A packet the walk finds malformed updates no row.
        if (header.type == kRtcpSr && SrWellFormed(header)) {
            if (out.senderCount < RecordLookups::kMax) out.senders[out.senderCount++] = ssrc;
            if (header.count == 0) AddPair(out, ssrc, 0);
            if (packet.Skip(kSrFirstBlock - kHeaderAndSsrc)) ScanBlocks(packet, ssrc, header.count, out);
        } else if (header.type == kRtcpRr && RrWellFormed(header)) {
            ScanBlocks(packet, ssrc, header.count, out);
        } else if (header.type == kRtcpSdes && header.count > 0 && out.sdesCount < RecordLookups::kMax) {
            out.sdes[out.sdesCount++] = ssrc;
        }
        if (!r.Skip(header.size())) return;
    }
}

}  // namespace kestrine
