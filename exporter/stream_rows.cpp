// SPDX-License-Identifier: Apache-2.0
#include "exporter/stream_rows.h"

#include "quality/stream_quality.h"

namespace kestrine::exporter {
namespace {

// Joins the report tables with the quality figures into flat rows for export. One selection
// collects both directions, sent streams before received ones, so a single limit covers the two
// together. For each direction the table's own rows come first, then the quality streams whose
// pair the table does not hold. Quality figures are looked up only for a row that is kept.
std::string CnameText(const SourceTable& sources, uint32_t ssrc) {
    // One arm is a temporary, so the conditional yields a temporary too; bound to the reference,
    // it lives until the function returns.
    const SharedText& cname = ssrc != 0 ? sources.Cname(ssrc) : SharedText();
    return cname ? *cname : std::string();
}

void SelectFrom(const StreamTable& streams, bool sent, const StreamQuality& quality, const SourceTable& sources,
                size_t limit, StreamSelection& out) {
    StreamRow row;
    auto take = [&] {
        // The size counts the rows of both directions: with a limit of 3 and two sent rows, one
        // received row fits and the rest only raise `omitted`.
        if (out.rows.size() < limit) {
            AddQuality(quality, row);
            out.rows.push_back(row);
        } else {
            ++out.omitted;
        }
    };
    // A stream without figures is neither exported nor counted as omitted.
    for (const Stream& stream : streams.InOrder())
        if (ReadStream(stream, sent, row)) take();
    for (const QualityStream* figures : quality.StreamsInOrder()) {
        // A pair found in this table belongs to the loop above; taking it here as well could
        // export or count it twice.
        if (figures->sent != sent || streams.Find(figures->sender, figures->receiver)) continue;
        row = StreamRow{};
        row.sent = sent;
        // The loss and jitter fields stay 0 in such a row, which means no report here and not a
        // measured zero.
        row.reported = false;
        row.senderSsrc = figures->sender;
        row.receiverSsrc = figures->receiver;
        row.senderCname = CnameText(sources, figures->sender);
        row.receiverCname = CnameText(sources, figures->receiver);
        take();
    }
}

// An unknown figure stays unknown instead of turning into 0.
std::optional<double> Scaled(const std::optional<double>& figure, double factor) {
    return figure ? std::optional<double>(*figure * factor) : std::nullopt;
}

}  // namespace

bool ReadStream(const Stream& stream, bool sent, StreamRow& out) {
    if (!stream.HasFigures()) return false;
    out.sent = sent;
    out.reported = true;
    out.senderCname = stream.senderCname ? *stream.senderCname : std::string();
    out.receiverCname = stream.receiverCname ? *stream.receiverCname : std::string();
    out.senderSsrc = stream.sender;
    out.receiverSsrc = stream.receiver;
    out.fractionLost = stream.fractionLost;
    out.cumulativeLost = stream.cumulativeLost;
    out.jitter = stream.jitter;
    out.jitterSeconds = out.intervalLossRatio = out.rttSeconds = out.mos = std::nullopt;
    return true;
}

void AddQuality(const StreamQuality& quality, StreamRow& row) {
    const QualityStream* stream = quality.Find(row.sent, row.senderSsrc, row.receiverSsrc);
    if (!stream) return;
    const ReportFigures& latest = stream->latest;
    // Milliseconds become seconds and percentages ratios: 250 ms gives 0.25, a loss of 2.5 percent
    // gives 0.025.
    row.jitterSeconds = Scaled(latest.jitterMs, 1e-3);
    row.intervalLossRatio = Scaled(latest.intervalLossPercent, 1e-2);
    row.rttSeconds = Scaled(latest.rttMs, 1e-3);
    row.mos = latest.mos;
    if (stream->congestion) row.transportLossRatio = Scaled(stream->congestion->loss.intervalLossPercent(), 1e-2);
    if (stream->xr && stream->xr->voip) {
        const XrVoipMetrics& v = *stream->xr->voip;
        // Divided, not multiplied by 0.1, so that 41 reads 4.1 and not 4.1000000000000005.
        auto known = [](uint8_t value, double divisor) {
            // In the VoIP metrics block 127 means unavailable, so it becomes an empty figure; an R
            // factor of 93 passes through as 93.
            return value == 127 ? std::nullopt : std::optional<double>(value / divisor);
        };
        row.endpointMosLq = known(v.mosLq, 10);
        row.endpointMosCq = known(v.mosCq, 10);
        row.endpointRFactor = known(v.rFactor, 1);
        // The floating-point divisor keeps the fraction: 85 ms gives 0.085, where an integer one
        // would give 0.
        row.endpointRoundTripSeconds = v.roundTripDelayMs / 1000.0;
    }
    if (stream->xr && stream->xr->summary) {
        const XrStatisticsSummary& sum = *stream->xr->summary;
        if (sum.hasLoss) row.summaryLost = sum.lostPackets;
        if (sum.hasDuplicates) row.summaryDuplicates = sum.duplicatePackets;
        if (sum.hasJitter) row.summaryMeanJitter = sum.meanJitter;
    }
}

void SelectStreams(const StreamTable& sent, const StreamTable& received, const StreamQuality& quality,
                   const SourceTable& sources, size_t limit, StreamSelection& out) {
    // Clearing keeps the vector's capacity, so a selection reused every cycle need not grow its
    // row array again.
    out.rows.clear();
    out.omitted = 0;
    SelectFrom(sent, true, quality, sources, limit, out);
    SelectFrom(received, false, quality, sources, limit, out);
}

}  // namespace kestrine::exporter
