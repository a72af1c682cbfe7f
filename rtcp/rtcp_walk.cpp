// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_walk.h"

#include <algorithm>

#include "capture/byte_reader.h"
#include "rtcp/rtcp_bye.h"
#include "rtcp/rtcp_feedback.h"
#include "rtcp/rtcp_header.h"
#include "rtcp/rtcp_report_block.h"
#include "rtcp/rtcp_rr.h"
#include "rtcp/rtcp_sr.h"
#include "rtcp/rtcp_xr.h"

namespace kestrine {
namespace {

// Steps through one record's data packet by packet, each header's size giving the start of the
// next, and turns what it finds into sink calls. WalkRtcpRecord refills a single Packet at every
// step. Types 200 to 203 go through HandlePacket to a handler that checks the packet's form before
// it reports any contents, while feedback and extended reports are passed on as raw bytes. A
// handler returns End to stop the whole record, not just its own packet.
enum class Walk { Continue, End };

struct Packet {
    std::span<const uint8_t> data;  // the whole record's data
    size_t offset = 0;              // of the packet in data
    RtcpHeader header;
    RtcpWorkCopy work{};
    bool sent = false;
};

// Block 0 lies in the work copy; later blocks only count when all their
// bytes were captured.
bool ReadBlock(const Packet& p, size_t firstBlock, size_t j, ReportBlock& out) {
    if (j == 0) {
        ByteReader r(std::span<const uint8_t>(p.work).subspan(firstBlock));
        return ReadReportBlock(r, out);
    }
    ByteReader r(p.data);
    // The position is absolute in the record: for an SR at offset 100, block 2 starts at 100 + 28
    // + 2 * 24 = 176 and needs data up to byte 200.
    return r.Skip(p.offset + firstBlock + kReportBlockSize * j) && ReadReportBlock(r, out);
}

// Returns Continue because a packet with bad contents still has a size that leads to the next one,
// which may be well formed.
Walk CountBad(const Packet& p, RtcpSink& sink) {
    sink.CountPacket(p.sent, RtcpKind::BadRtcp, p.header.size());
    return Walk::Continue;
}

Walk HandleSr(const Packet& p, RtcpSink& sink) {
    if (!SrWellFormed(p.header)) return CountBad(p, sink);
    SenderReport sr;
    ReadSenderReport(p.work, sr);
    // Counts that were not captured are not known, so they add nothing.
    if (p.offset + kSrFirstBlock <= p.data.size()) {
        sink.AddRtpSums(p.sent, sr.ssrc, sr.packetCount, sr.octetCount);
        sink.SenderInfo(p.sent, sr.ssrc, sr.ntp, sr.rtpTimestamp);
    }
    // Counted before the blocks are read, so the early return for an uncaptured block cannot lose
    // the packet from the counters.
    sink.CountPacket(p.sent, RtcpKind::Sr, p.header.size());
    if (p.header.count == 0) {
        // Gives a sender without report blocks a row of its own; receiver 0 and the -1 losses mark
        // that nothing was reported about it.
        sink.UpdateReportBlockRow(sr.ssrc, 0, -1, -1, 0, p.sent);
        return Walk::Continue;
    }
    for (size_t j = 0; j < p.header.count; ++j) {
        ReportBlock block;
        // Blocks before this one have already reached the sink and stay there.
        if (!ReadBlock(p, kSrFirstBlock, j, block)) return Walk::End;
        // A block is about the media of its source; the SR's sender reports it.
        sink.UpdateReportBlockRow(block.ssrc, sr.ssrc, block.fractionLost, block.cumulativeLost, block.jitter, p.sent);
        sink.ReportBlockDetail(p.sent, sr.ssrc, block);
    }
    return Walk::Continue;
}

Walk HandleRr(const Packet& p, RtcpSink& sink) {
    if (!RrWellFormed(p.header)) return CountBad(p, sink);
    Walk next = Walk::Continue;
    ReceiverReport rr;
    ReadReceiverReport(p.work, rr);
    for (size_t j = 0; j < p.header.count; ++j) {
        ReportBlock block;
        if (!ReadBlock(p, kRrFirstBlock, j, block)) {
            // Leaves the loop rather than the function: the RR is counted after its blocks, and a
            // cut one must still be counted.
            next = Walk::End;
            break;
        }
        sink.UpdateReportBlockRow(block.ssrc, rr.ssrc, block.fractionLost, block.cumulativeLost, block.jitter, p.sent);
        sink.ReportBlockDetail(p.sent, rr.ssrc, block);
    }
    sink.CountPacket(p.sent, RtcpKind::Rr, p.header.size());
    return next;
}

Walk HandleSdes(const Packet& p, RtcpSink& sink) {
    size_t complete = 0;
    const SdesFit fit = CheckSdesPacket(p.header, p.data, p.offset, complete);
    if (fit == SdesFit::Malformed) return CountBad(p, sink);
    size_t at = p.offset + kRtcpHeaderSize;
    for (size_t c = 0; c < complete; ++c) {
        SdesChunk chunk;
        // The offset goes in by value and the next start comes back by reference, so `at` can
        // serve as both.
        if (!ReadSdesChunk(p.data, at, chunk, at)) break;  // cannot fail once checked
        // The chunk's texts are spans, not copies; a sink that keeps them must not outlive the
        // bytes they view.
        sink.UpdateSdesChunk(chunk);
    }
    sink.CountPacket(p.sent, RtcpKind::Sdes, p.header.size());
    return fit == SdesFit::Cut ? Walk::End : Walk::Continue;
}

Walk HandleBye(const Packet& p, RtcpSink& sink) {
    if (!ByeWellFormed(p.header, p.data, p.offset)) return CountBad(p, sink);
    sink.CountPacket(p.sent, RtcpKind::Bye, p.header.size());
    ByeContents bye;
    ReadByeContents(p.header, p.data, p.offset, bye);
    sink.Bye(p.sent, bye);
    return Walk::Continue;
}

Walk HandlePacket(const Packet& p, RtcpSink& sink) {
    switch (p.header.type) {
        case kRtcpSr:
            return HandleSr(p, sink);
        case kRtcpRr:
            return HandleRr(p, sink);
        case kRtcpSdes:
            return HandleSdes(p, sink);
        case kRtcpBye:
            return HandleBye(p, sink);
        default:
            return Walk::Continue;
    }
}

std::span<const uint8_t> CapturedPart(std::span<const uint8_t> data, size_t offset, uint32_t size) {
    ByteReader r(data);
    std::span<const uint8_t> bytes;
    // The size is clamped after the skip, so a cut packet still yields its front: 52 bytes at
    // offset 480 of 500 captured ones give 20.
    if (r.Skip(offset)) r.ReadBytes(std::min<size_t>(size, r.remaining()), bytes);
    return bytes;
}

// Feedback and extended reports are handed on only when all of them was captured.
std::span<const uint8_t> WholePacket(const Packet& p) {
    ByteReader r(p.data);
    std::span<const uint8_t> bytes;
    // An empty result stands for a packet that was not captured whole, and the caller tests for
    // just that.
    if (r.Skip(p.offset)) r.ReadBytes(p.header.size(), bytes);
    return bytes;
}

}  // namespace

void WalkRtcpRecord(std::span<const uint8_t> data, uint32_t length, bool sent, RtcpSink& sink) {
    // Also keeps the `length` - 4 at the end of the loop from wrapping round: a length of 3 would
    // give a huge limit.
    if (length <= 4) return;
    Packet p;
    p.data = data;
    p.sent = sent;
    size_t q = 0;
    for (;;) {
        ByteReader r(data);
        // `length` may exceed the captured bytes, so `q` can lie past the end of `data`; the walk
        // then ends here.
        if (!r.Skip(q) || !ReadRtcpHeader(r, p.header)) return;
        p.offset = q;
        MakeWorkCopy(data, q, p.header.size(), p.work);
        // Moved on before the packet is handled, so every outcome that continues does so at the
        // next packet. With a length of 60, a first packet of 52 bytes leaves q at 52, below 56,
        // and another header is tried; at 56 the walk would stop.
        q += p.header.size();
        // Every RTCP packet type is dumped: APP, feedback and XR as well as
        // the four the tables read.
        if (IsRtcpPacketType(p.header.type)) sink.DumpPacket(CapturedPart(data, p.offset, p.header.size()));
        if (p.header.type >= kRtcpSr && p.header.type <= kRtcpBye) {
            if (HandlePacket(p, sink) == Walk::End) return;
        } else if (IsFeedbackType(p.header.type)) {
            if (const auto bytes = WholePacket(p); !bytes.empty()) sink.Feedback(p.sent, bytes);
        } else if (p.header.type == kRtcpXr) {
            if (const auto bytes = WholePacket(p); !bytes.empty()) sink.ExtendedReportPacket(p.sent, bytes);
        }
        // A last piece of 4 bytes or less is never read as a packet.
        if (q >= size_t(length) - 4) return;
    }
}

}  // namespace kestrine
