// SPDX-License-Identifier: Apache-2.0
#include "exporter/stream_rows.h"

#include "quality/stream_quality.h"

namespace kestrine::exporter {
namespace {

void SelectFrom(const StreamTable& streams, bool sent, const StreamQuality& quality, size_t limit,
                StreamSelection& out) {
    StreamRow row;
    for (const Stream& stream : streams.InOrder()) {
        if (!ReadStream(stream, sent, row)) continue;
        if (out.rows.size() < limit) {
            AddQuality(quality, row);
            out.rows.push_back(row);
        } else {
            ++out.omitted;
        }
    }
}

std::optional<double> Scaled(const std::optional<double>& figure, double factor) {
    return figure ? std::optional<double>(*figure * factor) : std::nullopt;
}

}  // namespace

bool ReadStream(const Stream& stream, bool sent, StreamRow& out) {
    if (!stream.HasFigures()) return false;
    out.sent = sent;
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
    row.jitterSeconds = Scaled(latest.jitterMs, 1e-3);
    row.intervalLossRatio = Scaled(latest.intervalLossPercent, 1e-2);
    row.rttSeconds = Scaled(latest.rttMs, 1e-3);
    row.mos = latest.mos;
}

void SelectStreams(const StreamTable& sent, const StreamTable& received, const StreamQuality& quality,
                   size_t limit, StreamSelection& out) {
    out.rows.clear();
    out.omitted = 0;
    SelectFrom(sent, true, quality, limit, out);
    SelectFrom(received, false, quality, limit, out);
}

}  // namespace kestrine::exporter
