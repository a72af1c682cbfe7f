// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_report_block.h"

namespace kestrine {

// Decodes one 24-byte report block through a sub-reader, gathering the big-endian fields in locals
// so that `out` changes only when the whole block was there.
bool ReadReportBlock(ByteReader& r, ReportBlock& out) {
    ByteReader block = r.SubReader(kReportBlockSize);
    uint32_t ssrc = 0, lost = 0, highest = 0, jitter = 0, lsr = 0, dlsr = 0;
    uint8_t fraction = 0;
    block.ReadU32BE(ssrc);
    block.ReadU8(fraction);
    block.ReadU24BE(lost);
    block.ReadU32BE(highest);
    block.ReadU32BE(jitter);
    block.ReadU32BE(lsr);
    block.ReadU32BE(dlsr);
    // Stands for all seven reads above, whose own results are ignored.
    if (!block.ok()) return false;
    out.ssrc = ssrc;
    out.fractionLost = fraction;
    // Sign-extend the 24-bit two's complement count.
    out.cumulativeLost = int32_t(lost << 8) >> 8;
    out.extendedHighest = highest;
    out.jitter = jitter;
    out.lsr = lsr;
    out.dlsr = dlsr;
    return true;
}

}  // namespace kestrine
