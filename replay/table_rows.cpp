// SPDX-License-Identifier: Apache-2.0
#include "replay/table_rows.h"

#include <charconv>
#include <iterator>

#include "dump/dump_text.h"
#include "monitor/number_text.h"
#include "replay/quality_rows.h"
#include "monitor/tables/statistics_texts.h"
#include "monitor/tables/table_layout.h"
#include "monitor/tables/table_texts.h"

namespace kestrine::replay {
namespace {

// The image index the report tables give each row: the loss grade's disc.
constexpr char kLossGradeTitle[] = "Loss grade";

// Gives a cell's text as a typed value: null for an empty cell, a number if the whole text is one,
// otherwise the text unchanged, so that nothing shown in the table is lost.
template <class Number>
FieldValue NumberCell(const std::string& text) {
    if (text.empty()) return nullptr;
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12" becomes the number 12, while "12%" stops at the percent sign and stays text. A number
    // too large for the type stays text too, as does "-1" for an unsigned one.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return text;
    return value;
}

FieldValue TextCell(const std::string& text) {
    if (text.empty()) return nullptr;
    return text;
}

// Needs an enum whose values run from 0 without gaps and end in Count; the argument's type selects
// the ColumnTitle overload.
template <class Column>
std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (int c = 0; c < int(Column::Count); ++c) titles.push_back(ColumnTitle(Column(c)));
    return titles;
}

// Moves the strings out, so `texts` holds nothing usable afterwards. Callers read from the new
// row's cells instead and refill `texts` before the next call.
template <size_t N>
std::vector<std::string> Cells(std::array<std::string, N>& texts) {
    return std::vector<std::string>(std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
}

// A stream's SSRC as its key text shows it: the CNAME, the SSRC and its
// hexadecimal text.
void AddKeyFields(const char* cname, const char* ssrc, const char* hex, const SharedText& name, uint32_t value,
                  std::vector<Field>& fields) {
    // A missing name and an empty one both become null. Both arms are spelled as FieldValue
    // because a string and nullptr have no common type.
    fields.push_back({cname, name && !name->empty() ? FieldValue(*name) : FieldValue(nullptr)});
    fields.push_back({ssrc, uint64_t(value)});
    // The view is copied into a string before the temporary HexText it came from is gone.
    fields.push_back({hex, std::string(HexText(value).view())});
}

// Sends Begin with titles and no rows, then a row per stream, then End. The loss grade is not a
// ReportColumn, so its title and its cell are each appended by hand, last in both lists, to keep
// them aligned.
void VisitReportSection(const char* name, const char* key, const StreamTable& streams, SectionSink& sink) {
    TableSection section{name, key, Titles<ReportColumn>(), {}};
    section.titles.push_back(kLossGradeTitle);
    sink.Begin(section);
    ReportTexts texts;
    for (const Stream& stream : streams.InOrder()) {
        StreamTexts(stream, texts);
        TableRow out{Cells(texts), {}};
        const int grade = StreamImage(stream);
        out.cells.push_back(std::to_string(grade));
        AddKeyFields("sender_cname", "sender_ssrc", "sender_ssrc_hex", stream.senderCname, stream.sender,
                     out.fields);
        AddKeyFields("receiver_cname", "receiver_ssrc", "receiver_ssrc_hex", stream.receiverCname,
                     stream.receiver, out.fields);
        // Without figures these three fields are null, not 0, which keeps "no report" apart from
        // "no loss". Both loss values are passed on as signed, the jitter as unsigned.
        const bool figures = stream.HasFigures();
        out.fields.push_back({"fraction", figures ? FieldValue(int64_t(stream.fractionLost)) : nullptr});
        out.fields.push_back({"total_lost", figures ? FieldValue(int64_t(stream.cumulativeLost)) : nullptr});
        out.fields.push_back({"jitter", figures ? FieldValue(uint64_t(stream.jitter)) : nullptr});
        out.fields.push_back({"loss_grade", int64_t(grade)});
        sink.Row(out);
    }
    sink.End();
}

// kItems is indexed by SdesColumn, so a new or moved column needs its field name at the same
// position. Entry 0 is null because the SSRC is written separately, as a number and as its cell
// text, and the loop starts at 1.
void VisitSdesSection(const SourceTable& sources, SectionSink& sink) {
    constexpr int kColumns = int(SdesColumn::Count);
    static constexpr const char* kItems[kColumns] = {nullptr, "cname",    "name", "email",
                                                     "phone", "location", "tool", "note"};
    sink.Begin(TableSection{"[SDES]", "sdes", Titles<SdesColumn>(), {}});
    SdesTexts texts;
    for (const Source* source : sources.ShownInOrder()) {
        SourceTexts(*source, texts);
        TableRow out{Cells(texts), {}};
        out.fields.push_back({"ssrc", uint64_t(source->ssrc)});
        out.fields.push_back({"ssrc_hex", out.cells[size_t(SdesColumn::Ssrc)]});
        for (int c = 1; c < kColumns; ++c) out.fields.push_back({kItems[c], TextCell(out.cells[size_t(c)])});
        sink.Row(out);
    }
    sink.End();
}

// Rows in label order; the label column has no title in the window, and
// "kind" as its field.
template <class Column, class Texts, class Format>
void VisitStatisticsSection(const char* name, const char* key, const TrafficCounters& counters, bool written,
                            Format format, const std::vector<const char*>& fieldNames, SectionSink& sink) {
    // `fieldNames` leaves out the label column, hence the index c - 1: cell 1 of the totals is
    // "packets", cell 2 "bytes". It needs a name for each cell after the label, as the index is
    // not checked. Cells left empty become null fields.
    sink.Begin(TableSection{name, key, Titles<Column>(), {}});
    Texts texts;
    for (int label = 0; label < kStatisticsRows; ++label) {
        format(counters, TrafficKind(label), written, texts);
        TableRow out{Cells(texts), {}};
        out.fields.push_back({"kind", out.cells[0]});
        for (size_t c = 1; c < out.cells.size(); ++c)
            out.fields.push_back({fieldNames[c - 1], UnsignedCell(out.cells[c])});
        sink.Row(out);
    }
    sink.End();
}

// Its caller leaves this section out when both counts are zero. The counts appear twice in the
// row, as text for the cells and as numbers for the fields.
void VisitNotShownSection(const MonitorCore::LeftOut& left, SectionSink& sink) {
    sink.Begin(TableSection{"[Not shown]", "not_shown", {"Streams", "Sources"}, {}});
    TableRow out{{std::to_string(left.streams), std::to_string(left.sources)}, {}};
    out.fields.push_back({"streams", left.streams});
    out.fields.push_back({"sources", left.sources});
    sink.Row(out);
    sink.End();
}

// Each block is a row of its own here; the OneLine mark is what makes AppendSection join them for
// TSV, while other sinks can keep them apart.
void VisitDumpSection(const DumpText& dump, SectionSink& sink) {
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
    // The section is copied because the visitors pass temporaries. Begin must come before the
    // first Row, which adds to the last section and would have none to add to.
    void Begin(const TableSection& section) override { sections.push_back(section); }
    void Row(const TableRow& row) override { sections.back().rows.push_back(row); }
    void End() override {}
    std::vector<TableSection> sections;
};

}  // namespace

// NumberCell is local to this file, so these three make it available elsewhere with the number
// type fixed.
FieldValue SignedCell(const std::string& text) { return NumberCell<int64_t>(text); }
FieldValue UnsignedCell(const std::string& text) { return NumberCell<uint64_t>(text); }
FieldValue RealCell(const std::string& text) { return NumberCell<double>(text); }

// Drives any sink through the sections one after another, each as Begin, its rows and End, without
// holding more than the current row of the sections built here. The quality sections and the dump
// come last and on request.
void VisitTables(const MonitorCore& core, bool withDump, bool withQuality, SectionSink& sink) {
    VisitReportSection("[Sent]", "sent", core.streams(true), sink);
    VisitReportSection("[Received]", "received", core.streams(false), sink);
    VisitSdesSection(core.sources(), sink);
    // The statistics cells are written at the end of each poll cycle.
    const bool written = core.cycle() > 0;
    VisitStatisticsSection<TotalsColumn, TotalsTexts>("[Totals]", "totals", core.counters(), written,
                                                      FormatTotalsTexts, {"packets", "bytes"}, sink);
    VisitStatisticsSection<DirectionColumn, DirectionTexts>(
        "[Directions]", "directions", core.counters(), written, FormatDirectionTexts,
        {"packets_sent", "bytes_sent", "packets_received", "bytes_received"}, sink);
    // Only what the table limit left out, which no ordinary traffic reaches.
    if (const MonitorCore::LeftOut left = core.leftOut(); left.streams != 0 || left.sources != 0)
        VisitNotShownSection(left, sink);
    if (withQuality) VisitQualitySections(core.quality(), core.flows(), sink);
    if (withDump) VisitDumpSection(core.dumpText(), sink);
}

std::vector<TableSection> GatherTables(const MonitorCore& core, bool withDump, bool withQuality) {
    Gathered gathered;
    VisitTables(core, withDump, withQuality, gathered);
    // A member of a local is not moved implicitly on return, so without std::move all the sections
    // would be copied.
    return std::move(gathered.sections);
}

void VisitSections(const std::vector<TableSection>& sections, SectionSink& sink) {
    for (const TableSection& section : sections) {
        // Rebuilds the section without its rows, so that the sink gets the same sequence of calls
        // as from VisitTables; `tsv` goes along because a sink may need the cell mode before the
        // first row.
        TableSection header{section.name, section.key, section.titles, {}, section.tsv};
        sink.Begin(header);
        for (const TableRow& row : section.rows) sink.Row(row);
        sink.End();
    }
}

}  // namespace kestrine::replay
