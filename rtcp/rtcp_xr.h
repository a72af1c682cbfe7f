// SPDX-License-Identifier: Apache-2.0
#pragma once
// Extended reports (XR, packet type 207; RFC 3611): read for the quality
// figures only, block by block within the packet's own size.
//
// RFC 3611, 2:
//
//     0                   1                   2                   3
//     0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |V=2|P|reserved |   PT=XR=207   |             length            |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    |                              SSRC                             |
//    +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//    :                         report blocks                         :
//
// Each block: |  BT  | type-specific | block length (words after this one) |.
// Read here: Receiver Reference Time (BT 4: an NTP timestamp), DLRR (BT 5:
// per receiver its SSRC, the last RRT's middle 32 bits and the delay since,
// in 1/65536 s), Statistics Summary (BT 6) and VoIP Metrics (BT 7):
//
//    |     BT=7      |   reserved    |       block length = 8        |
//    |                        SSRC of source                         |
//    |   loss rate   | discard rate  | burst density |  gap density  |
//    |       burst duration          |         gap duration          |
//    |     round trip delay          |       end system delay        |
//    | signal level  |  noise level  |     RERL      |     Gmin      |
//    |   R factor    | ext. R factor |    MOS-LQ     |    MOS-CQ     |
//    |   RX config   |   reserved    |          JB nominal           |
//    |          JB maximum           |          JB abs max           |
//
//    |     BT=6      |L|D|J|ToH|rsvd.|       block length = 9        |
//    |                        SSRC of source                         |
//    |          begin_seq            |             end_seq           |
//    |                        lost_packets                           |
//    |                        dup_packets                            |
//    |                         min_jitter                            |
//    |                         max_jitter                            |
//    |                         mean_jitter                           |
//    |                         dev_jitter                            |
//    | min_ttl_or_hl | max_ttl_or_hl |mean_ttl_or_hl | dev_ttl_or_hl |
//
// Other block types are stepped over by their length. A block whose length
// runs past the packet, or a known block of the wrong length, makes the
// packet malformed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrine {

constexpr uint8_t kRtcpXr = 207;

struct XrVoipMetrics {
    uint32_t ssrc = 0;  // the media source reported on
    uint8_t lossRate = 0, discardRate = 0;  // fractions x 256
    uint8_t burstDensity = 0, gapDensity = 0;
    uint16_t burstDurationMs = 0, gapDurationMs = 0;
    uint16_t roundTripDelayMs = 0, endSystemDelayMs = 0;
    uint8_t rFactor = 127;            // 0 to 100; 127 unavailable
    uint8_t mosLq = 127, mosCq = 127;  // tenths, 10 to 50; 127 unavailable
};

struct XrStatisticsSummary {
    uint32_t ssrc = 0;
    bool hasLoss = false, hasDuplicates = false, hasJitter = false;  // the L, D and J flags
    uint16_t beginSeq = 0, endSeq = 0;
    uint32_t lostPackets = 0, duplicatePackets = 0;
    uint32_t meanJitter = 0;  // RTP timestamp units
};

struct XrDlrr {
    uint32_t ssrc = 0;  // the receiver whose RRT it answers
    uint32_t lastRr = 0;
    uint32_t delay = 0;  // 1/65536 s
};

struct ExtendedReport {
    uint32_t sender = 0;
    std::optional<uint64_t> referenceTime;  // BT 4's NTP timestamp
    std::vector<XrDlrr> dlrr;
    std::vector<XrStatisticsSummary> summaries;
    std::vector<XrVoipMetrics> voip;

    void Clear();
};

// `packet` holds at least one whole packet; only its header's size is read.
// False, with `out` empty, for a packet that is not an XR or is malformed.
// `out`'s vectors are reused from one packet to the next.
bool ReadExtendedReport(std::span<const uint8_t> packet, ExtendedReport& out);

}  // namespace kestrine
