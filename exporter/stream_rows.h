// SPDX-License-Identifier: Apache-2.0
#pragma once
// The streams of both directions as the exporter exports them: one stream
// is a media sender and the receiver that reports on it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/stream_table.h"

namespace kestrine {
class StreamQuality;  // quality/stream_quality.h
}

namespace kestrine::exporter {

struct StreamRow {
    bool sent = false;  // from the Sent table, else the Received one
    std::string senderCname;  // as the stream's latest report found them
    std::string receiverCname;
    uint32_t senderSsrc = 0;
    uint32_t receiverSsrc = 0;
    // The report table's figures; a stream of feedback alone has none.
    bool reported = true;
    int32_t fractionLost = 0;  // 0 to 255
    int32_t cumulativeLost = 0;
    uint32_t jitter = 0;  // RTP timestamp units
    // From the quality figures of the row's latest report, in base units;
    // empty while unknown.
    std::optional<double> jitterSeconds;
    std::optional<double> intervalLossRatio;
    std::optional<double> rttSeconds;
    std::optional<double> mos;
    std::optional<double> transportLossRatio;  // from congestion-control feedback
    // The receiver's own figures from its extended reports (RTCP XR VoIP
    // metrics): MOS-LQ and MOS-CQ, the R factor, the round trip in seconds.
    std::optional<double> endpointMosLq;
    std::optional<double> endpointMosCq;
    std::optional<double> endpointRFactor;
    std::optional<double> endpointRoundTripSeconds;
    // From the receiver's latest XR statistics summary, when its flags say.
    std::optional<double> summaryLost;
    std::optional<double> summaryDuplicates;
    std::optional<double> summaryMeanJitter;
};

struct StreamSelection {
    std::vector<StreamRow> rows;  // the streams exported
    size_t omitted = 0;           // the streams left out by the limit
};

// The stream's figures into `out`; false for one without figures (an SR
// without report blocks).
bool ReadStream(const Stream& stream, bool sent, StreamRow& out);

// Sets the quality figures of `row` from its stream's, when the stream's
// latest report is the row's: a pair that shows in both tables has its
// figures in the one its latest report came in.
void AddQuality(const StreamQuality& quality, StreamRow& row);

// The streams of the Sent table, then of the Received table, each in row
// order followed by its direction's streams of quality figures without a
// row (feedback alone, or a row gone while feedback goes on), at most
// `limit` of them, with their quality figures; the rest are counted in
// `omitted`. New streams come last, so the streams kept are the
// longest-lived ones and keep their series while new ones wait.
// A stream without a row takes its CNAMEs from `sources`.
void SelectStreams(const StreamTable& sent, const StreamTable& received, const StreamQuality& quality,
                   const SourceTable& sources, size_t limit, StreamSelection& out);

}  // namespace kestrine::exporter
