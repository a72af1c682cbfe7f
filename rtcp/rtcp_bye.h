// SPDX-License-Identifier: Apache-2.0
#pragma once
// Goodbye (BYE, packet type 203): counted, and its sources and reason logged.
//
// RFC 3550, 6.6:
//
//        0                   1                   2                   3
//        0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//       +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//       |V=2|P|    SC   |   PT=BYE=203  |             length            |
//       +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//       |                           SSRC/CSRC                           |
//       +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//       :                              ...                              :
//       +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
// (opt) |     length    |               reason for leaving            ...
//       +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "rtcp/rtcp_header.h"

namespace kestrine {

// Whether the BYE at `offset` of `data` holds its SC SSRCs and, when bytes
// follow them, its reason whole. `data` holds the captured bytes, which may
// end before the packet: a reason whose length byte was not captured is taken
// as fitting.
bool ByeWellFormed(const RtcpHeader& header, std::span<const uint8_t> data, size_t offset);

struct ByeContents {
    std::array<uint32_t, 31> ssrcs{};  // SC is 5 bits
    uint8_t ssrcCount = 0;             // those of the SC SSRCs that were captured
    std::span<const uint8_t> reason;   // empty when there is none or it was not captured whole
};

// Reads a BYE that ByeWellFormed accepted: as many of its SSRCs as were
// captured, and its reason when all of it was.
void ReadByeContents(const RtcpHeader& header, std::span<const uint8_t> data, size_t offset, ByeContents& out);

}  // namespace kestrine
