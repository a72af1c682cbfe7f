// SPDX-License-Identifier: Apache-2.0
#pragma once
// The quality figures of one stream (media sender X -> receiver R that
// reports on it, in one direction), as the stream table keeps them beside
// the stream's row, and how a reader reaches them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quality/history_log.h"
#include "quality/quality_events.h"
#include "quality/transport_loss.h"
#include "rtcp/rtcp_report_block.h"
#include "rtcp/rtcp_xr.h"

namespace kestrine {

// One report block and the figures worked out when it came, with the clock
// rate known then. An empty figure is unknown.
struct ReportFigures {
    uint64_t timeUs = 0;  // capture time of the record that carried the block
    bool sent = false;    // the record was sent by this host
    ReportBlock block;    // as received (SSRC FFFFFFFF not yet read as 0)
    double fractionPercent = 0;
    std::optional<double> intervalLossPercent;
    std::optional<double> jitterMs;
    std::optional<double> rttMs;
    std::optional<double> mos;  // an estimate, for audio only
};

// What congestion-control feedback said of a stream: made with the first
// such packet, since most streams get none.
struct CongestionFeedback {
    uint64_t transportWide = 0;      // RTPFB FMT 15 packets
    uint64_t congestionControl = 0;  // RTPFB FMT 11 packets (RFC 8888)
    uint64_t malformed = 0;          // of either, not read
    TransportLoss loss;
};

// What the receiver's extended reports (RTCP XR, RFC 3611) said of a
// stream: made with the first such block, since most streams get none.
struct XrFigures {
    uint64_t blocks = 0;  // VoIP metrics and statistics summary blocks about the stream
    std::optional<XrVoipMetrics> voip;  // the latest of each
    std::optional<XrStatisticsSummary> summary;
    // The round trip from the receiver's reference time and the sender's
    // DLRR that answered it (RFC 3611 4.5), for receivers that send no SR.
    std::optional<double> rttMs;
};

struct QualityStream {
    // The history holds the reports of the last ten minutes, one in each
    // half second at most: a report within half a second of the one that
    // began the newest point takes that point's place, so that a stream
    // reporting many times a second still shows its ten minutes, in at
    // most 1,200 points, and ends on its latest figures.
    static constexpr size_t kHistoryBound = 1200;
    static constexpr uint64_t kHistoryUs = 600'000'000;
    static constexpr uint64_t kHistoryStepUs = kHistoryUs / kHistoryBound;

    uint32_t sender = 0;    // X
    uint32_t receiver = 0;  // R
    bool sent = false;      // in RTCP this host sent
    // The stream has figures: the first RTCP naming its pair (a report
    // block, or feedback) was taken, and its sender's source is held
    // (StreamQuality::Open). Until then it is no stream of the quality
    // figures.
    bool open = false;
    uint64_t reports = 0;   // report blocks since the stream appeared
    ReportFigures latest;   // of the latest report block, while reports > 0
    // The report before the latest, as received; meaningful while reports
    // >= 2. The interval loss is worked out from it, and the history, when
    // one is kept, has its figures: keeping them here too would make every
    // stream's entry a third larger, and each report block reads the entry.
    ReportBlock previousBlock;
    // Feedback from R about X since the stream appeared: NACK packets and
    // the media packets they ask for (each entry's PID and the set bits of
    // its bitmask).
    uint64_t nackPackets = 0;
    uint64_t nackedPackets = 0;
    uint64_t pliCount = 0;
    uint64_t firCount = 0;
    std::optional<double> rembBitsPerSecond;  // the latest REMB's
    std::unique_ptr<CongestionFeedback> congestion;
    std::unique_ptr<XrFigures> xr;
    // The flow of the latest RTCP naming the pair (capture/flow_info.h): the
    // peer its reports and feedback come from or go to; 0 while unknown.
    uint32_t flow = 0;
    // The poll cycle (its low 32 bits) of that RTCP: the figures go
    // kStreamMaxAge cycles after it (monitor/stream_table.h).
    uint32_t heardCycle = 0;
    uint8_t alarms = 0;                       // bit k for AlarmKind k raised
    // The newest point of the history in the log, the one before the latest
    // report's (StreamQuality::History reads them), and the time of the
    // report that began the latest report's point.
    uint64_t historyNewest = HistoryLog::kNone;
    uint64_t historyStepUs = 0;

    bool AlarmRaised(AlarmKind kind) const { return (alarms >> int(kind)) & 1; }
};

// The streams that have figures, wherever they are kept.
class QualityStreams {
public:
    virtual ~QualityStreams() = default;
    // The stream of media `sender` reported on by `receiver` in reports this
    // host sent (sent) or received; null when it has no figures. The SSRCs
    // as the tables hold them (FFFFFFFF read as 0).
    virtual const QualityStream* Find(bool sent, uint32_t sender, uint32_t receiver) const = 0;
    virtual size_t count() const = 0;
    // Every stream with figures, in no set order.
    virtual void Collect(std::vector<const QualityStream*>& out) const = 0;
};

}  // namespace kestrine
