// SPDX-License-Identifier: Apache-2.0
#include "replay/quality_rows.h"

#include <cinttypes>
#include <cstdio>

#include "monitor/utf8.h"

namespace kestrine::replay {
namespace {

// printf, not a locale-aware or shortest-round-trip formatter: its rounding
// (an exact binary tie to even) is what the figures are checked against.
template <class... Args>
std::string Format(const char* format, Args... args) {
    // The buffer bounds every formatted cell: snprintf returns the length the whole text would
    // have had, so a text of 64 characters or more is cut to 63 instead of being read past the
    // end.
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, args...);
    if (n <= 0) return {};
    return std::string(text, size_t(n) < sizeof text ? size_t(n) : sizeof text - 1);
}

// An unknown figure is an empty cell and null; a known one is the printed
// text and that text's number, so that every format shows the same figure.
void AddFigure(TableRow& row, const char* name, const std::optional<double>& figure, const char* format) {
    // The cell goes in first because the field is read back from it. A figure of 12.345 with
    // "%.1f" gives the cell "12.3" and the number 12.3, not 12.345.
    row.cells.push_back(figure ? Format(format, *figure) : std::string());
    row.fields.push_back({name, RealCell(row.cells.back())});
}

// The field takes the integer itself, not the printed text, so a 64-bit count stays exact.
void AddCount(TableRow& row, const char* name, uint64_t value) {
    row.cells.push_back(Format("%" PRIu64, value));
    row.fields.push_back({name, value});
}

// Adds one cell but two fields, so cells and fields of a row cannot be paired by index. An SSRC of
// 0x1A2B gives the cell "1A2B", without leading zeros, and the fields 6699 and "1A2B".
void AddSsrc(TableRow& row, const char* name, const char* hexName, uint32_t ssrc) {
    row.cells.push_back(Format("%X", ssrc));
    row.fields.push_back({name, uint64_t(ssrc)});
    row.fields.push_back({hexName, row.cells.back()});
}

}  // namespace

// Cells carry no names, so they must be pushed in the order of the titles in
// QualityStreamsSection, one per title whether or not the figure is known. A skipped cell would
// shift every later column to the left.
TableRow StreamRow(const QualityStream& s, const FlowTable& flows) {
    const ReportFigures& f = s.latest;
    TableRow row;
    AddSsrc(row, "sender_ssrc", "sender_ssrc_hex", s.sender);
    AddSsrc(row, "receiver_ssrc", "receiver_ssrc_hex", s.receiver);
    row.cells.push_back(s.sent ? "sent" : "received");
    row.fields.push_back({"direction", row.cells.back()});
    AddCount(row, "reports", s.reports);
    // A stream that has sent only feedback so far has no report's figures.
    const bool reported = s.reports > 0;
    AddFigure(row, "fraction_percent", reported ? std::optional(f.fractionPercent) : std::nullopt, "%.1f");
    AddFigure(row, "interval_loss_percent", f.intervalLossPercent, "%.1f");
    // Both branches push exactly one cell and one field. The count is kept signed because RFC 3550
    // lets duplicates push it below zero: -3 prints as "-3" and stays -3 in JSON.
    if (reported) {
        row.cells.push_back(Format("%d", int(f.block.cumulativeLost)));
        row.fields.push_back({"cumulative_lost", int64_t(f.block.cumulativeLost)});
    } else {
        row.cells.emplace_back();
        row.fields.push_back({"cumulative_lost", nullptr});
    }
    AddFigure(row, "jitter_ms", f.jitterMs, "%.1f");
    AddFigure(row, "rtt_ms", f.rttMs, "%.1f");
    AddFigure(row, "mos", f.mos, "%.2f");
    AddCount(row, "nack", s.nackPackets);
    AddCount(row, "pli", s.pliCount);
    AddCount(row, "fir", s.firCount);
    // A REMB is an 18-bit mantissa times a power of two: a whole number,
    // printed whole, and a whole number in JSON while it fits 64 bits.
    AddFigure(row, "remb_bps", s.rembBitsPerSecond, "%.0f");
    // Works on the cell and field AddFigure has just added, so it must follow that call directly.
    // "2500000" turns the field from a real into the whole number 2500000. If UnsignedCell yields
    // a string, the value AddFigure stored stays, so the field does not become a text in JSON.
    if (FieldValue whole = UnsignedCell(row.cells.back()); !std::holds_alternative<std::string>(whole))
        row.fields.back().value = std::move(whole);
    // Columns added later come after those that scripts may count on.
    AddCount(row, "nacked_packets", s.nackedPackets);
    const CongestionFeedback none;
    const CongestionFeedback& congestion = s.congestion ? *s.congestion : none;
    AddFigure(row, "transport_loss_percent", congestion.loss.intervalLossPercent(), "%.1f");
    AddCount(row, "transport_wide_feedback", congestion.transportWide);
    AddCount(row, "congestion_control_feedback", congestion.congestionControl);
    AddCount(row, "transport_received", congestion.loss.received());
    AddCount(row, "transport_not_received", congestion.loss.notReceived());
    AddCount(row, "malformed_congestion_feedback", congestion.malformed);
    row.cells.push_back(flows.RemoteOf(s.flow));
    // Without a known peer the cell is empty and the field is null rather than an empty text.
    row.fields.push_back({"peer", row.cells.back().empty() ? FieldValue(nullptr) : FieldValue(row.cells.back())});
    return row;
}

// The cell escapes control characters as the log shows them; the named value
// is the text itself, as valid UTF-8 (a BYE reason or a CNAME comes as
// received).
TableRow EventRow(const QualityEvent& e) {
    TableRow row;
    // The microseconds are padded to six digits, or the fraction would be wrong: 12000345 gives
    // "12.000345", where an unpadded remainder would read "12.345".
    row.cells.push_back(Format("%" PRIu64 ".%06" PRIu64, e.timeUs / 1000000, e.timeUs % 1000000));
    row.fields.push_back({"time", RealCell(row.cells.back())});
    row.cells.push_back(EventName(e.kind));
    row.fields.push_back({"event", row.cells.back()});
    std::string details, shown, decoded;
    AppendEventDetails(e, details);
    AppendShownSafely(details, shown);
    // Here the field is not copied from the cell, unlike the event name's: the JSON writer does
    // its own escaping, and the shown text would come out escaped twice.
    row.cells.push_back(std::move(shown));
    DecodeUtf8Replacing({reinterpret_cast<const uint8_t*>(details.data()), details.size()}, decoded);
    row.fields.push_back({"details", std::move(decoded)});
    return row;
}

// Describes the section without its rows, which VisitQualitySections hands to the sink one by one.
// A new column needs its title here and its cell in StreamRow at the same position.
TableSection QualityStreamsSection() {
    return TableSection{"[Quality]",
                        "quality",
                        {"Sender SSRC", "Receiver SSRC", "Direction", "Reports", "Fraction %", "Interval loss %",
                         "Cumulative lost", "Jitter ms", "RTT ms", "Est. MOS", "NACK", "PLI", "FIR", "REMB bit/s",
                         "NACKed packets", "TW loss %", "TWCC", "CCFB", "TW received", "TW not received",
                         "Malformed CC", "Peer"},
                        {},
                        TsvCells::Verbatim};
}

// A rate of RFC 3611 (a fraction x 256) as a percentage; MOS in tenths and an
// R factor, unknown at 127.
std::optional<double> XrPercent(uint8_t fraction) { return fraction * 100.0 / 256.0; }
// Only 127 counts as unknown: 41 gives 4.1, 127 gives an empty cell.
std::optional<double> XrTenths(uint8_t value) { return value == 127 ? std::nullopt : std::optional(value / 10.0); }
std::optional<double> XrWhole(uint8_t value) { return value == 127 ? std::nullopt : std::optional(double(value)); }

TableRow XrRow(const QualityStream& s) {
    TableRow row;
    AddSsrc(row, "sender_ssrc", "sender_ssrc_hex", s.sender);
    AddSsrc(row, "receiver_ssrc", "receiver_ssrc_hex", s.receiver);
    row.cells.push_back(s.sent ? "sent" : "received");
    row.fields.push_back({"direction", row.cells.back()});
    const XrFigures none;
    const XrFigures& xr = s.xr ? *s.xr : none;
    AddCount(row, "blocks", xr.blocks);
    const std::optional<XrVoipMetrics>& v = xr.voip;
    // `figure` is called only when there are VoIP metrics; otherwise an empty cell still holds the
    // column's place. Each callback must return an optional, as the conditional needs a type that
    // nullopt converts to.
    auto voip = [&](const char* name, auto figure, const char* format) {
        AddFigure(row, name, v ? figure(*v) : std::nullopt, format);
    };
    // A rate byte of 26 is 10.15625 %, printed as "10.2"; the highest, 255, prints as "99.6", so
    // 100 is never reached.
    voip("loss_rate_percent", [](const XrVoipMetrics& m) { return XrPercent(m.lossRate); }, "%.1f");
    voip("discard_rate_percent", [](const XrVoipMetrics& m) { return XrPercent(m.discardRate); }, "%.1f");
    voip("burst_density_percent", [](const XrVoipMetrics& m) { return XrPercent(m.burstDensity); }, "%.1f");
    voip("gap_density_percent", [](const XrVoipMetrics& m) { return XrPercent(m.gapDensity); }, "%.1f");
    // Durations and delays have no unknown value here: zero prints as "0", and the cell is empty
    // only without VoIP metrics.
    voip("burst_duration_ms", [](const XrVoipMetrics& m) { return std::optional(double(m.burstDurationMs)); }, "%.0f");
    voip("gap_duration_ms", [](const XrVoipMetrics& m) { return std::optional(double(m.gapDurationMs)); }, "%.0f");
    voip("round_trip_delay_ms", [](const XrVoipMetrics& m) { return std::optional(double(m.roundTripDelayMs)); },
         "%.0f");
    voip("end_system_delay_ms", [](const XrVoipMetrics& m) { return std::optional(double(m.endSystemDelayMs)); },
         "%.0f");
    voip("r_factor", [](const XrVoipMetrics& m) { return XrWhole(m.rFactor); }, "%.0f");
    voip("mos_lq", [](const XrVoipMetrics& m) { return XrTenths(m.mosLq); }, "%.1f");
    voip("mos_cq", [](const XrVoipMetrics& m) { return XrTenths(m.mosCq); }, "%.1f");
    const std::optional<XrStatisticsSummary>& sum = xr.summary;
    // Each summary figure needs both the summary and its own flag, so a count that was not
    // reported is an empty cell while a reported zero is "0".
    AddFigure(row, "summary_lost", sum && sum->hasLoss ? std::optional(double(sum->lostPackets)) : std::nullopt, "%.0f");
    AddFigure(row, "summary_duplicates",
              sum && sum->hasDuplicates ? std::optional(double(sum->duplicatePackets)) : std::nullopt, "%.0f");
    AddFigure(row, "summary_mean_jitter", sum && sum->hasJitter ? std::optional(double(sum->meanJitter)) : std::nullopt,
              "%.0f");
    // Taken from the XR figures themselves, not from the VoIP metrics, so it can be known when
    // round_trip_delay_ms is empty.
    AddFigure(row, "rtt_ms", xr.rttMs, "%.1f");
    return row;
}

TableSection XrSection() {
    return TableSection{"[XR]",
                        "xr",
                        {"Sender SSRC", "Receiver SSRC", "Direction", "XR blocks", "Loss rate %", "Discard rate %",
                         "Burst density %", "Gap density %", "Burst ms", "Gap ms", "Round trip ms", "End system ms",
                         "R factor", "MOS-LQ", "MOS-CQ", "Lost", "Duplicates", "Mean jitter", "RTT ms"},
                        {},
                        TsvCells::Verbatim};
}

TableSection QualityEventsSection() {
    return TableSection{"[Events]", "events", {"Time", "Event", "Details"}, {}, TsvCells::Verbatim};
}

// Each section is a Begin, its rows and an End, even with no rows: the JSON writer puts the key
// out in Begin and closes the array in End, where an empty section becomes "[]". Sections and rows
// are temporaries, so a sink must copy whatever it needs after the call.
void VisitQualitySections(const StreamQuality& quality, const FlowTable& flows, SectionSink& sink) {
    sink.Begin(QualityStreamsSection());
    const std::vector<const QualityStream*> streams = quality.StreamsInOrder();
    for (const QualityStream* s : streams) sink.Row(StreamRow(*s, flows));
    sink.End();

    sink.Begin(XrSection());
    // Streams without XR figures are left out, so the rows here do not line up with those of
    // [Quality] by position; match them by SSRCs and direction.
    for (const QualityStream* s : streams)
        if (s->xr) sink.Row(XrRow(*s));
    sink.End();

    sink.Begin(QualityEventsSection());
    const QualityEventLog& log = quality.events();
    for (size_t i = 0; i < log.size(); ++i) sink.Row(EventRow(log[i]));
    sink.End();
}

}  // namespace kestrine::replay
