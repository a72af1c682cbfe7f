// SPDX-License-Identifier: Apache-2.0
#pragma once
// Feedback messages (packet types 205 RTPFB and 206 PSFB): read for the
// quality figures only. The tables step over them as before.
//
// RFC 4585, 6.1, the common format:
//
//     0                   1                   2                   3
//     0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |V=2|P|   FMT   |       PT      |          length               |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |                  SSRC of packet sender                        |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |                  SSRC of media source                         |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    :            Feedback Control Information (FCI)                 :
//
// Generic NACK (RTPFB, FMT 1; RFC 4585, 6.2.1): FCI items of 4 bytes, each a
// lost packet and a bitmask of the 16 after it.
//
//    |            PID                |             BLP               |
//
// Picture Loss Indication (PSFB, FMT 1; RFC 4585, 6.3.1): no FCI.
//
// Full Intra Request (PSFB, FMT 4; RFC 5104, 4.3.1): the media source field
// is unused; FCI entries of 8 bytes name the sources asked for a key frame.
//
//    |                              SSRC                             |
//    | Seq nr.       |    Reserved                                   |
//
// Receiver Estimated Maximum Bitrate (PSFB, FMT 15, application layer
// feedback, identified by "REMB"): the media source field is unused.
//
//    |  Unique identifier 'R' 'E' 'M' 'B'                            |
//    |  Num SSRC     | BR Exp    |  BR Mantissa                      |
//    |   SSRC feedback                                               |
//    :  ...                                                          :
//
// The bitrate is mantissa * 2^exp bits per second, for each SSRC listed.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine {

constexpr uint8_t kRtcpRtpfb = 205;
constexpr uint8_t kRtcpPsfb = 206;
constexpr uint8_t kFmtGenericNack = 1;  // of RTPFB
constexpr uint8_t kFmtPli = 1;          // of PSFB
constexpr uint8_t kFmtFir = 4;          // of PSFB
constexpr uint8_t kFmtAppLayer = 15;    // of PSFB
constexpr size_t kFeedbackFciOffset = 12;
constexpr size_t kNackItemSize = 4;
constexpr size_t kFirEntrySize = 8;
constexpr size_t kRembMinSize = 20;

inline bool IsFeedbackType(uint8_t type) { return type == kRtcpRtpfb || type == kRtcpPsfb; }

// SSRCs stored every `stride` bytes from the start of `bytes`.
struct SsrcList {
    std::span<const uint8_t> bytes;
    size_t stride = 4;
    size_t count = 0;

    // False, leaving `ssrc` alone, when entry i does not lie in `bytes`.
    bool Read(size_t i, uint32_t& ssrc) const;
};

struct FeedbackPacket {
    uint8_t type = 0;
    uint8_t fmt = 0;
    uint32_t sender = 0;
    uint32_t media = 0;
    std::span<const uint8_t> fci;  // from byte 12 to the end of the packet
};

// `packet` holds at least one whole packet. False when its header's size is
// under 12 bytes or runs past `packet`; otherwise the packet is its header's
// size, the rest of `packet` unused.
bool ReadFeedbackPacket(std::span<const uint8_t> packet, FeedbackPacket& out);

// The media packets a generic NACK asks for: each item's PID and the set
// bits of its BLP. The FCI is whole items, as the packet is whole words.
uint64_t NackedPackets(const FeedbackPacket& p);

// The sources a FIR names; false when its FCI is not whole 8-byte entries.
bool ReadFirSsrcs(const FeedbackPacket& p, SsrcList& out);

struct Remb {
    double bitsPerSecond = 0;  // exact: an 18-bit mantissa times a power of two
    SsrcList ssrcs;
};

// False unless the packet is an application layer feedback message with the
// "REMB" identifier, at least 20 bytes long, whose SSRC list fits inside it.
bool ReadRemb(const FeedbackPacket& p, Remb& out);

}  // namespace kestrine
