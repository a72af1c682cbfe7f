// SPDX-License-Identifier: Apache-2.0
#pragma once
// Congestion-control feedback (RTPFB, packet type 205): which media packets
// a receiver got, by sequence number. Read for the quality figures only.
//
// Transport-wide feedback (FMT 15, draft-holmer-rmcat-transport-wide-cc-
// extensions-01), which browsers and GStreamer send, over the transport-wide
// sequence numbers of every media packet of the transport:
//
//     0                   1                   2                   3
//     0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |V=2|P|  FMT=15 |    PT=205     |           length              |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |                     SSRC of packet sender                     |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |                      SSRC of media source                     |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |      base sequence number     |      packet status count      |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |                 reference time                | fb pkt. count |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |          packet chunk         |         packet chunk          |
//    :              ...              :              ...              :
//    |         recv delta            |  recv delta   | zero padding  |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// A chunk gives the statuses of the next packets: a run-length chunk
// (first bit 0) one status S for a run of up to 8191; a status vector chunk
// (first bit 1) 14 statuses of one bit (second bit 0) or 7 of two (second
// bit 1). Statuses: 00 not received, 01 received with a 1-byte delta, 10
// received with a 2-byte delta, 11 reserved (one bit: 0 not, 1 received
// with a 1-byte delta). The chunks cover at least the packet status count;
// the received packets' deltas follow them.
//
//    run length:     |0| S |       run length (13 bits)      |
//    status vector:  |1|0|  14 one-bit symbols               |
//                    |1|1|  7 two-bit symbols                |
//
// Congestion control feedback (FMT 11, RFC 8888), per RTP stream over its
// own sequence numbers; the word after the sender's SSRC is the first
// block's:
//
//    |V=2|P| FMT=11  |   PT = 205    |          length               |
//    |                 SSRC of RTCP packet sender                    |
//    |                   SSRC of 1st RTP Stream                      |
//    |          begin_seq            |          num_reports          |
//    |R|ECN|  Arrival time offset    | ...                           .
//    :  num_reports metric blocks of 16 bits, padded to 32 bits      :
//    |                   SSRC of nth RTP Stream                      |
//    |          begin_seq            |          num_reports          |
//    :                              ...                              :
//    |                 Report Timestamp (32 bits)                    |
//
// R is 1 for a packet received. Neither format is read past its packet: a
// chunk, metric block or delta that does not fit, or a reserved status,
// makes the packet malformed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtcp/rtcp_feedback.h"

namespace kestrine {

constexpr uint8_t kFmtCongestionControl = 11;  // of RTPFB, RFC 8888
constexpr uint8_t kFmtTransportWide = 15;      // of RTPFB

// The statuses one packet gives, a run of consecutive sequence numbers per
// media stream.
struct PacketStatuses {
    struct Run {
        uint32_t ssrc = 0;   // the media stream's (transport-wide: the packet's media source)
        uint16_t begin = 0;  // the sequence number of its first status
        size_t first = 0;    // its first status in `received`
        size_t count = 0;
    };
    std::vector<Run> runs;
    std::vector<uint8_t> received;  // 1 received, 0 not, run after run

    void Clear() {
        runs.clear();
        received.clear();
    }
};

// False, with `out` empty, for a malformed packet. `out`'s buffers are
// reused from one packet to the next.
bool ReadTransportWideFeedback(const FeedbackPacket& p, PacketStatuses& out);
bool ReadCongestionControlFeedback(const FeedbackPacket& p, PacketStatuses& out);

}  // namespace kestrine
