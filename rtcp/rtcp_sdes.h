// SPDX-License-Identifier: Apache-2.0
#pragma once
// Source description (SDES, packet type 202): SC chunks, each an SSRC and a
// list of items ended by a zero byte and padded to the next 32-bit boundary.
//
// RFC 3550, 6.5:
//
//         0                   1                   2                   3
//         0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//        +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// header |V=2|P|    SC   |  PT=SDES=202  |             length            |
//        +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
// chunk  |                          SSRC/CSRC_1                          |
//   1    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//        |                           SDES items                          |
//        |                              ...                              |
//        +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
// chunk  |                          SSRC/CSRC_2                          |
//   2    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//        :                              ...                              :
//
// Item (RFC 3550, 6.5.1 to 6.5.8), types 1 CNAME to 8 PRIV:
//
//  0                   1                   2                   3
//  0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |     type      |     length    | text, length bytes          ...
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// Every chunk must lie inside its own packet, padding included; a packet with
// one that does not is malformed and none of its chunks is used.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "rtcp/rtcp_header.h"

namespace kestrine {

constexpr int kSdesCname = 1;
constexpr int kSdesName = 2;
constexpr int kSdesEmail = 3;
constexpr int kSdesPhone = 4;
constexpr int kSdesLoc = 5;
constexpr int kSdesTool = 6;
constexpr int kSdesNote = 7;
constexpr int kSdesPriv = 8;
constexpr int kSdesItemTypes = 8;

struct SdesChunk {
    uint32_t ssrc = 0;
    // Of several items of one type the last one counts, so only it is kept:
    // its text up to the first zero byte. Unset types keep their old texts.
    std::array<std::span<const uint8_t>, kSdesItemTypes> items{};
    uint8_t present = 0;  // bit (type - 1) for every type that stood in the chunk

    bool Has(int type) const { return (present >> (type - 1)) & 1; }
    std::span<const uint8_t> Item(int type) const { return items[size_t(type - 1)]; }
};

enum class SdesFit {
    WellFormed,  // every chunk lies inside the packet and was captured
    Cut,         // inside the packet as far as it was captured: use the complete chunks, then stop
    Malformed,   // a chunk reaches past the packet's end
};

// Checks the SDES packet at `offset` of `data` (the captured bytes, which may
// end before the packet does) against its own size first, then against what
// was captured. `complete` is the number of chunks that lie wholly inside both.
SdesFit CheckSdesPacket(const RtcpHeader& header, std::span<const uint8_t> data, size_t offset, size_t& complete);

// Reads the chunk that starts at `offset` of `data`. False, leaving `out` and
// `next` alone, when its SSRC, an item or the zero byte that ends its items
// does not lie inside `data`. On success `next` is where the next chunk starts.
bool ReadSdesChunk(std::span<const uint8_t> data, size_t offset, SdesChunk& out, size_t& next);

}  // namespace kestrine
