// SPDX-License-Identifier: Apache-2.0
#include "replay/table_rows.h"

#include <charconv>

#include "dump/dump_text.h"
#include "monitor/number_text.h"
#include "monitor/report_block_table.h"
#include "monitor/statistics_table.h"
#include "monitor/table_layout.h"
#include "replay/quality_rows.h"

namespace kestrine::replay {
namespace {

// The image index the report tables give each row: the loss grade's disc.
constexpr char kLossGradeTitle[] = "Loss grade";

// There are three outcomes: null for an empty cell, the number if the whole text parses, and
// otherwise the text unchanged, so nothing shown is lost. With int64_t "-5" becomes -5; with
// uint64_t it stays the string "-5", as does a number too large for the type. StreamRow relies on
// that string result to tell whether a REMB fits 64 bits.
template <class Number>
FieldValue NumberCell(const std::string& text) {
    if (text.empty()) return nullptr;
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return text;
    return value;
}

// An empty cell becomes null, so a format with named fields can tell a missing text from a present
// one.
FieldValue TextCell(const std::string& text) {
    if (text.empty()) return nullptr;
    return text;
}

std::vector<std::string> Titles(const RowModel& table, int columns) {
    std::vector<std::string> titles;
    for (int c = 0; c < columns; ++c) titles.push_back(table.Column(c).title);
    return titles;
}

// The cells of a row as RowModel::RecordForReading reads it: each row is read
// once, through a scratch record for a row not made yet (a report row nobody
// has looked at), which the reading leaves so.
std::vector<std::string> Cells(const RowModel& table, const RowRecord& record, int columns) {
    // Cell c is column c, which lets callers index the result by their column enums.
    std::vector<std::string> cells;
    for (int c = 0; c < columns; ++c) cells.push_back(table.CellTextOf(record, c));
    return cells;
}

// A key cell, "CNAME (SSRC)", as the CNAME, the SSRC and its hexadecimal text.
void AddKeyFields(const char* cname, const char* ssrc, const char* hex, const std::string& text,
                  std::vector<Field>& fields) {
    // The SSRC is read from the text and formatted again, and the suffix built from it is compared
    // with the real end of the cell. If HexText gives "1A2B", "alice (1A2B)" splits into "alice",
    // 6699 and "1A2B". Only the end is cut, so a CNAME with parentheses of its own stays whole. A
    // text without that ending is kept entire as the CNAME, and one that is nothing but the suffix
    // gives a null CNAME.
    const uint32_t value = KeyTextSsrc(text);
    const std::string hexText(HexText(value).view());
    const std::string suffix = " (" + hexText + ")";
    const bool shaped = text.size() >= suffix.size() && text.ends_with(suffix);
    fields.push_back({cname, TextCell(shaped ? text.substr(0, text.size() - suffix.size()) : text)});
    fields.push_back({ssrc, uint64_t(value)});
    fields.push_back({hex, hexText});
}

void VisitReportSection(const char* name, const char* key, const RowModel& table, SectionSink& sink) {
    constexpr int kColumns = int(ReportColumn::Count);
    TableSection section{name, key, Titles(table, kColumns), {}};
    // The grade is not a column of the table, so its title is added here and its cell to each row
    // below; the two must stay in step or the header no longer fits the rows.
    section.titles.push_back(kLossGradeTitle);
    sink.Begin(section);
    RowRecord scratch;
    for (int row = 0; row < table.CountRows(RowState::All); ++row) {
        // The record may be `scratch` itself, so everything needed from it is taken before the
        // next row is read.
        const RowRecord& record = *table.RecordForReading(row, scratch);
        TableRow out{Cells(table, record, kColumns), {}};
        const int grade = table.CellImageOf(record, int(ReportColumn::Sender));
        out.cells.push_back(std::to_string(grade));
        auto cell = [&out](ReportColumn c) -> const std::string& { return out.cells[size_t(c)]; };
        AddKeyFields("sender_cname", "sender_ssrc", "sender_ssrc_hex", cell(ReportColumn::Sender), out.fields);
        AddKeyFields("receiver_cname", "receiver_ssrc", "receiver_ssrc_hex", cell(ReportColumn::Receiver), out.fields);
        out.fields.push_back({"fraction", SignedCell(cell(ReportColumn::Fraction))});
        // RTCP's cumulative loss can be negative, as duplicates count as received, so this cell is
        // parsed as signed.
        out.fields.push_back({"total_lost", SignedCell(cell(ReportColumn::TotalLost))});
        out.fields.push_back({"jitter", UnsignedCell(cell(ReportColumn::Jitter))});
        out.fields.push_back({"loss_grade", int64_t(grade)});
        sink.Row(out);
    }
    sink.End();
}

void VisitSdesSection(const RowModel& table, SectionSink& sink) {
    constexpr int kColumns = int(SdesColumn::Count);
    // Names are indexed by SdesColumn. Slot 0 is null because the SSRC column gets its two fields
    // separately, and the loop over the items starts at 1.
    static constexpr const char* kItems[kColumns] = {nullptr, "cname",    "name", "email",
                                                     "phone", "location", "tool", "note"};
    sink.Begin(TableSection{"[SDES]", "sdes", Titles(table, kColumns), {}});
    RowRecord scratch;
    for (int row = 0; row < table.CountRows(RowState::All); ++row) {
        TableRow out{Cells(table, *table.RecordForReading(row, scratch), kColumns), {}};
        const std::string& ssrc = out.cells[size_t(SdesColumn::Ssrc)];
        out.fields.push_back({"ssrc", uint64_t(ParseHexSsrc(ssrc))});
        out.fields.push_back({"ssrc_hex", ssrc});
        for (int c = 1; c < kColumns; ++c) out.fields.push_back({kItems[c], TextCell(out.cells[size_t(c)])});
        sink.Row(out);
    }
    sink.End();
}

// Rows in label order, each found by its item data; the label column has no
// title in the window, and "kind" as its field.
void VisitStatisticsSection(const char* name, const char* key, const RowModel& table, int columns,
                            const std::vector<const char*>& fieldNames, SectionSink& sink) {
    sink.Begin(TableSection{name, key, Titles(table, columns), {}});
    RowRecord scratch;
    for (int label = 0; label < kStatisticsRows; ++label) {
        for (int row = 0; row < table.CountRows(RowState::All); ++row) {
            if (table.GetRowData(row) != uint32_t(label)) continue;
            TableRow out{Cells(table, *table.RecordForReading(row, scratch), columns), {}};
            out.fields.push_back({"kind", out.cells[0]});
            // `fieldNames` leaves out the label column, so column c takes name c - 1 and the list
            // needs columns - 1 entries.
            for (int c = 1; c < columns; ++c) out.fields.push_back({fieldNames[c - 1], UnsignedCell(out.cells[c])});
            sink.Row(out);
            // A label yields one row at most, and a label that no row carries is left out. Rows
            // whose data reads 2, 0, 1 come out as 0, 1, 2.
            break;
        }
    }
    sink.End();
}

void VisitDumpSection(const DumpText& dump, SectionSink& sink) {
    // OneLine makes the TSV output run the blocks together on one line, while other sinks still
    // get a row per block.
    sink.Begin(TableSection{"[Dump]", "dump", {"Packet"}, {}, TsvCells::OneLine});
    for (size_t k = 0; k < dump.BlockCount(); ++k) {
        TableRow out{{dump.Block(k)}, {}};
        out.fields.push_back({"text", out.cells[0]});
        sink.Row(out);
    }
    sink.End();
}

// Keeps every section whole.
class Gathered final : public SectionSink {
public:
    void Begin(const TableSection& section) override { sections.push_back(section); }
    // Rows go to the section begun last, so Begin has to come before the first Row.
    void Row(const TableRow& row) override { sections.back().rows.push_back(row); }
    void End() override {}
    std::vector<TableSection> sections;
};

}  // namespace

FieldValue SignedCell(const std::string& text) { return NumberCell<int64_t>(text); }
FieldValue UnsignedCell(const std::string& text) { return NumberCell<uint64_t>(text); }
// The result is the double nearest the printed text: "12.3" gives 12.3, not the unrounded figure
// behind it.
FieldValue RealCell(const std::string& text) { return NumberCell<double>(text); }

// The section order here has to match AppendTables in the TSV printer, which prints the same
// sections without going through a sink.
void VisitTables(const HeadlessMonitor& monitor, bool withDump, bool withQuality, SectionSink& sink) {
    VisitReportSection("[Sent]", "sent", monitor.sent, sink);
    VisitReportSection("[Received]", "received", monitor.received, sink);
    VisitSdesSection(monitor.sdes, sink);
    VisitStatisticsSection("[Totals]", "totals", monitor.totals, int(TotalsColumn::Count), {"packets", "bytes"}, sink);
    VisitStatisticsSection("[Directions]", "directions", monitor.direction, int(DirectionColumn::Count),
                           {"packets_sent", "bytes_sent", "packets_received", "bytes_received"}, sink);
    if (withQuality) VisitQualitySections(monitor.core.quality(), sink);
    if (withDump) VisitDumpSection(monitor.core.dumpText(), sink);
}

std::vector<TableSection> GatherTables(const HeadlessMonitor& monitor, bool withDump, bool withQuality) {
    Gathered gathered;
    VisitTables(monitor, withDump, withQuality, gathered);
    // The move is spelled out because a member of a local is not moved implicitly on return;
    // without it every row would be copied.
    return std::move(gathered.sections);
}

void VisitSections(const std::vector<TableSection>& sections, SectionSink& sink) {
    for (const TableSection& section : sections) {
        // Begin gets a header without rows, as it does from VisitTables. `tsv` is passed on as
        // well, or a OneLine or Verbatim section would fall back to the default.
        TableSection header{section.name, section.key, section.titles, {}, section.tsv};
        sink.Begin(header);
        for (const TableRow& row : section.rows) sink.Row(row);
        sink.End();
    }
}

}  // namespace kestrine::replay
