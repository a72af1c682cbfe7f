// SPDX-License-Identifier: Apache-2.0
#pragma once
// One reception report block, the same in SR and RR.
//
// RFC 3550, 6.4.1:
//
// +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
// |                 SSRC_n (SSRC of the source)                   |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// | fraction lost |       cumulative number of packets lost       |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |           extended highest sequence number received           |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |                      interarrival jitter                      |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |                         last SR (LSR)                         |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |                   delay since last SR (DLSR)                  |
// +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
//
// The cumulative number lost is a signed 24-bit count (FFFFFF is -1). LSR is
// the middle 32 bits of the NTP timestamp of the last SR received from the
// source (0 when none came yet); DLSR the delay since then, in 1/65536 s.

#include <cstddef>
#include <cstdint>

#include "capture/byte_reader.h"

namespace kestrine {

constexpr size_t kReportBlockSize = 24;

struct ReportBlock {
    uint32_t ssrc = 0;
    int32_t fractionLost = 0;    // 0 to 255
    int32_t cumulativeLost = 0;  // sign-extended
    uint32_t extendedHighest = 0;
    uint32_t jitter = 0;
    uint32_t lsr = 0;
    uint32_t dlsr = 0;
};

// Reads 24 bytes; false, leaving `out` alone, when they are not all there.
bool ReadReportBlock(ByteReader& r, ReportBlock& out);

}  // namespace kestrine
