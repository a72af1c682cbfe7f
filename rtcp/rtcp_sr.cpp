// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_sr.h"

namespace kestrine {

void ReadSenderReport(const RtcpWorkCopy& work, SenderReport& out) {
    ByteReader r(work);
    SenderReport sr;
    r.Skip(kRtcpHeaderSize);
    r.ReadU32BE(sr.ssrc);
    uint32_t ntpHigh = 0, ntpLow = 0;
    r.ReadU32BE(ntpHigh);
    r.ReadU32BE(ntpLow);
    sr.ntp = uint64_t(ntpHigh) << 32 | ntpLow;
    r.ReadU32BE(sr.rtpTimestamp);
    r.ReadU32BE(sr.packetCount);
    r.ReadU32BE(sr.octetCount);
    out = sr;  // the work copy always holds these 28 bytes
}

}  // namespace kestrine
