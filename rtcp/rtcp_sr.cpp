#include "rtcp/rtcp_sr.h"

namespace kestrine {

void ReadSenderReport(const RtcpWorkCopy& work, SenderReport& out) {
    ByteReader r(work);
    SenderReport sr;
    r.Skip(kRtcpHeaderSize);
    r.ReadU32BE(sr.ssrc);
    r.Skip(12);  // NTP and RTP timestamps
    r.ReadU32BE(sr.packetCount);
    r.ReadU32BE(sr.octetCount);
    out = sr;  // the work copy always holds these 28 bytes
}

}  // namespace kestrine
