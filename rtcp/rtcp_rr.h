// SPDX-License-Identifier: Apache-2.0
#pragma once
// Receiver report (RR, packet type 201).
//
// RFC 3550, 6.4.2:
//
//         0                   1                   2                   3
//         0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//        +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// header |V=2|P|    RC   |   PT=RR=201   |             length            |
//        +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//        |                     SSRC of packet sender                     |
//        +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
// report |                 SSRC_1 (SSRC of first source)                 |
// block  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   1    :                  24 bytes, rtcp_report_block.h                :
//        +=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+=+
//        :                              ...                              :
//
// The reporter's SSRC and block 0 are read from the work copy.

#include <cstddef>
#include <cstdint>

#include "rtcp/rtcp_header.h"
#include "rtcp/rtcp_report_block.h"

namespace kestrine {

constexpr size_t kRrFirstBlock = 8;

struct ReceiverReport {
    uint32_t ssrc = 0;  // the reporter
};

// A packet too short for the reporter's SSRC and its RC blocks is malformed.
inline bool RrWellFormed(const RtcpHeader& header) {
    return header.size() >= kRrFirstBlock + kReportBlockSize * header.count;
}

void ReadReceiverReport(const RtcpWorkCopy& work, ReceiverReport& out);

}  // namespace kestrine
