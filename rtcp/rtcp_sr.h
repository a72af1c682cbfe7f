// SPDX-License-Identifier: Apache-2.0
#pragma once
// Sender report (SR, packet type 200).
//
// RFC 3550, 6.4.1:
//
//         0                   1                   2                   3
//         0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//        +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// header |V=2|P|    RC   |   PT=SR=200   |             length            |
//        +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//        |                         SSRC of sender                        |
//        +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
// sender |              NTP timestamp, most significant word             |
// info   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//        |             NTP timestamp, least significant word             |
//        +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//        |                         RTP timestamp                         |
//        +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//        |                     sender's packet count                     |
//        +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//        |                      sender's octet count                     |
//        +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
// report |                 SSRC_1 (SSRC of first source)                 |
// block  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   1    :                  24 bytes, rtcp_report_block.h                :
//        +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
//        :                              ...                              :
//
// The fixed fields and block 0 are read from the work copy, so that a short
// packet's missing fields read as zero. The NTP timestamp is seconds since
// 1900 in its upper 32 bits and the fraction of a second in the lower 32; the
// RTP timestamp is the same instant on the clock of the sender's media.

#include <cstddef>
#include <cstdint>

#include "rtcp/rtcp_header.h"
#include "rtcp/rtcp_report_block.h"

namespace kestrine {

constexpr size_t kSrFirstBlock = 28;

struct SenderReport {
    uint32_t ssrc = 0;
    uint64_t ntp = 0;  // most significant word first
    uint32_t rtpTimestamp = 0;
    uint32_t packetCount = 0;
    uint32_t octetCount = 0;
};

// A packet too short for its sender info and its RC blocks is malformed.
inline bool SrWellFormed(const RtcpHeader& header) {
    return header.size() >= kSrFirstBlock + kReportBlockSize * header.count;
}

void ReadSenderReport(const RtcpWorkCopy& work, SenderReport& out);

}  // namespace kestrine
