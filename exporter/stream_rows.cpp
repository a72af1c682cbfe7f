// SPDX-License-Identifier: Apache-2.0
#include "exporter/stream_rows.h"

#include <charconv>

#include "monitor/report_block_table.h"
#include "monitor/table_layout.h"
#include "quality/stream_quality.h"

namespace kestrine::exporter {
namespace {

// Makes StreamRow records from the texts of the sent and received report tables, up to one limit
// for both. SelectStreams walks the sent table, then the received one; ReadStreamRow parses each
// row's cells, and AddQuality adds what StreamQuality holds for the same pair of SSRCs. As figures
// are read back from cell text, number cells must be bare numbers and key cells must have " ("
// after the CNAME.
template <class Number>
bool ReadNumber(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A row without figures is skipped before the limit is tested, so it counts neither as exported
// nor as omitted. Quality is looked up just for the rows that are kept.
void SelectFrom(const RowModel& table, bool sent, const StreamQuality& quality, size_t limit, StreamSelection& out) {
    StreamRow stream;
    RowRecord scratch;
    for (int row = 0; row < table.rowCount(); ++row) {
        const RowRecord* record = table.RecordForReading(row, scratch);
        if (!record || !ReadStreamRow(table, *record, sent, stream)) continue;
        if (out.rows.size() < limit) {
            AddQuality(quality, stream);
            out.rows.push_back(stream);
        } else {
            ++out.omitted;
        }
    }
}

std::optional<double> Scaled(const std::optional<double>& figure, double factor) {
    return figure ? std::optional<double>(*figure * factor) : std::nullopt;
}

}  // namespace

// The last " (" is the one that counts, as a CNAME may hold one itself: "a (b) (1)" gives "a (b)".
// The result points into keyText.
std::string_view KeyTextCname(std::string_view keyText) {
    const size_t open = keyText.rfind(" (");
    return open == std::string_view::npos ? std::string_view() : keyText.substr(0, open);
}

// On false, out may be partly overwritten and must not be used.
bool ReadStreamRow(const RowModel& table, const RowRecord& record, bool sent, StreamRow& out) {
    auto cell = [&](ReportColumn column) -> std::string_view { return table.CellTextOf(record, int(column)); };
    // An SR without report blocks leaves its three value cells empty.
    if (!ReadNumber(cell(ReportColumn::Fraction), out.fractionLost) ||
        !ReadNumber(cell(ReportColumn::TotalLost), out.cumulativeLost) ||
        !ReadNumber(cell(ReportColumn::Jitter), out.jitter))
        return false;
    const std::string_view sender = cell(ReportColumn::Sender);
    const std::string_view receiver = cell(ReportColumn::Receiver);
    out.sent = sent;
    out.senderCname.assign(KeyTextCname(sender));
    out.receiverCname.assign(KeyTextCname(receiver));
    out.senderSsrc = KeyTextSsrc(sender);
    out.receiverSsrc = KeyTextSsrc(receiver);
    // The caller reuses one StreamRow, so figures of the row before would otherwise carry over.
    out.jitterSeconds = out.intervalLossRatio = out.rttSeconds = out.mos = std::nullopt;
    return true;
}

// Needs the SSRCs and direction that ReadStreamRow sets. With no match, no reports, or a latest
// report of the other direction, the figures stay unset. Units change on the way: 250 ms becomes
// 0.25 s, 5 percent 0.05.
void AddQuality(const StreamQuality& quality, StreamRow& row) {
    const QualityStream* stream = quality.Find(row.senderSsrc, row.receiverSsrc);
    if (!stream || stream->reports == 0 || stream->latest.sent != row.sent) return;
    const ReportFigures& latest = stream->latest;
    row.jitterSeconds = Scaled(latest.jitterMs, 1e-3);
    row.intervalLossRatio = Scaled(latest.intervalLossPercent, 1e-2);
    row.rttSeconds = Scaled(latest.rttMs, 1e-3);
    row.mos = latest.mos;
}

// Sent streams take the limit first: with a limit of 10, 8 sent and 5 received give 8 and 2 rows,
// and 3 omitted.
void SelectStreams(const RowModel& sent, const RowModel& received, const StreamQuality& quality, size_t limit,
                   StreamSelection& out) {
    out.rows.clear();
    out.omitted = 0;
    SelectFrom(sent, true, quality, limit, out);
    SelectFrom(received, false, quality, limit, out);
}

}  // namespace kestrine::exporter
