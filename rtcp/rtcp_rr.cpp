// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_rr.h"

namespace kestrine {

// Takes the reporter's SSRC from behind the header; the report blocks are read by the walk.
void ReadReceiverReport(const RtcpWorkCopy& work, ReceiverReport& out) {
    ByteReader r(work);
    ReceiverReport rr;
    r.Skip(kRtcpHeaderSize);
    r.ReadU32BE(rr.ssrc);
    out = rr;
}

}  // namespace kestrine
