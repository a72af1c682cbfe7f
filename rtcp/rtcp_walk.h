// SPDX-License-Identifier: Apache-2.0
#pragma once
// The walk of one captured record's RTCP compound packet, one packet at a
// time by the packets' own length fields. What it finds goes to a sink: the
// dump, the counters, the report-block tables and the SDES table.
//
// Every SR, RR, SDES or BYE packet is checked against its own size before
// any of it is used: one whose report blocks, chunks, SSRCs or reason do not
// fit inside it counts as Bad RTCP and as nothing else.
//
// Bounds: only `data` is read (the record's first min(length, 500) bytes).
// The walk of a record ends when no header fits in what is left of `data`,
// when a report block j >= 1 or an SDES chunk does not lie wholly inside
// `data`, or, as always, when the next packet would start at or after
// `length` - 4. Block 0 and the fixed fields come from the zero-filled work
// copy of the packet's first 52 bytes.
//
// The quality figures hear more of the same walk through callbacks that do
// nothing unless overridden; they change none of the calls above.

#include <cstdint>
#include <span>

#include "rtcp/rtcp_bye.h"
#include "rtcp/rtcp_report_block.h"
#include "rtcp/rtcp_sdes.h"

namespace kestrine {

// How the walk counts a packet of type 200 to 203.
enum class RtcpKind { BadRtcp, Sr, Rr, Sdes, Bye };

class RtcpSink {
public:
    virtual ~RtcpSink() = default;
    // Once per SR, RR, SDES or BYE packet, malformed or not, before anything
    // else of it: the packet's bytes that lie inside the record's data.
    virtual void DumpPacket(std::span<const uint8_t> packetBytes) = 0;
    virtual void CountPacket(bool sent, RtcpKind kind, uint32_t size) = 0;
    // An SR's sender SSRC and running totals, when its sender info was captured whole.
    virtual void AddRtpSums(bool sent, uint32_t senderSsrc, uint32_t packets, uint32_t octets) = 0;
    // Once per report block, media sender first and reporting receiver
    // second, and once (the SR's sender, 0, -1, -1, 0) per SR without one.
    virtual void UpdateReportBlockRow(uint32_t firstSsrc, uint32_t secondSsrc, int32_t fractionLost,
                                      int32_t cumulativeLost, uint32_t jitter, bool sent) = 0;
    // Once per SDES chunk that was read whole.
    virtual void UpdateSdesChunk(const SdesChunk& chunk) = 0;

    // For the quality figures. Once per well-formed SR whose sender info was
    // captured whole (as AddRtpSums), before its report blocks.
    virtual void SenderInfo(bool /*sent*/, uint32_t /*ssrc*/, uint64_t /*ntp*/, uint32_t /*rtpTimestamp*/) {}
    // Right after each UpdateReportBlockRow of a real block: all its fields.
    virtual void ReportBlockDetail(bool /*sent*/, uint32_t /*reporter*/, const ReportBlock& /*block*/) {}
    // Once per RTPFB or PSFB packet (205, 206) that lies wholly inside `data`:
    // its bytes, as many as its length field says.
    virtual void Feedback(bool /*sent*/, std::span<const uint8_t> /*packetBytes*/) {}
    // Once per well-formed BYE, after it was counted.
    virtual void Bye(bool /*sent*/, const ByeContents& /*bye*/) {}
    // Once per XR packet (207) that lies wholly inside `data`: its bytes, as
    // many as its length field says.
    virtual void ExtendedReportPacket(bool /*sent*/, std::span<const uint8_t> /*packetBytes*/) {}
};

// `length` is the record's length field, which may exceed data.size(). A
// record of 4 bytes or less holds no packet and is not walked.
void WalkRtcpRecord(std::span<const uint8_t> data, uint32_t length, bool sent, RtcpSink& sink);

}  // namespace kestrine
