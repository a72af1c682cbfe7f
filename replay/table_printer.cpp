// SPDX-License-Identifier: Apache-2.0
#include "replay/table_printer.h"

#include <charconv>

#include "dump/dump_text.h"
#include "replay/quality_rows.h"
#include "monitor/tables/statistics_texts.h"
#include "monitor/tables/table_texts.h"

namespace kestrine::replay {
namespace {

using Out = TextPieces;

// Writes no line end, which lets AppendSection run rows together. Verbatim cells go out as they
// are, so they must not contain a raw tab or line feed, or the fields would shift.
void AppendRow(const TableRow& row, TsvCells how, std::string& out) {
    for (size_t c = 0; c < row.cells.size(); ++c) {
        if (c > 0) out += '\t';
        if (how == TsvCells::Verbatim)
            out += row.cells[c];
        else
            AppendEscaped(row.cells[c], out);
    }
}

// A section's name, then `count` rows, `rowAt(i)` the i-th, a line each.
template <class RowAt>
void AppendLines(const TableSection& section, size_t count, const RowAt& rowAt, Out& o) {
    // The reference is taken once and used again after each Between(), so text() has to keep
    // naming the same string.
    std::string& out = o.text();
    out += section.name;
    out += '\n';
    // A row that `rowAt` builds is a temporary that lives until AppendRow returns, so just one is
    // held at a time.
    for (size_t i = 0; i < count; ++i) {
        AppendRow(rowAt(i), section.tsv, out);
        out += '\n';
        o.Between();
    }
}

// OneLine sections put all their rows on one line: rows "a" and "b" give "ab" and a single line
// feed, where the other modes give two lines. The lambda's explicit reference return type avoids
// copying each stored row.
void AppendSection(const TableSection& section, Out& o) {
    if (section.tsv != TsvCells::OneLine) {
        AppendLines(section, section.rows.size(), [&](size_t i) -> const TableRow& { return section.rows[i]; }, o);
        return;
    }
    std::string& out = o.text();
    out += section.name;
    out += '\n';
    for (const TableRow& row : section.rows) {
        AppendRow(row, TsvCells::Escaped, out);
        o.Between();
    }
    // Written once, outside the loop, so a section without rows still has its one, empty, line.
    out += '\n';
}

// The tables printed straight from the monitor's entries, as FormatTsv
// prints the sections GatherTables makes of them, without a string per
// cell between.
template <size_t N>
void AppendCellsTsv(const std::array<std::string, N>& cells, std::string& out) {
    // Must give the same bytes as AppendRow does for escaped cells, since both produce the same
    // tables.
    for (size_t c = 0; c < N; ++c) {
        if (c > 0) out += '\t';
        AppendEscaped(cells[c], out);
    }
}

// One ReportTexts is refilled for each stream, so StreamTexts has to set every cell, or a row
// would show the text of the one before.
void AppendReportTsv(const char* name, const StreamTable& streams, Out& o) {
    std::string& out = o.text();
    out += name;
    out += '\n';
    ReportTexts texts;
    for (const Stream& stream : streams.InOrder()) {
        StreamTexts(stream, texts);
        AppendCellsTsv(texts, out);
        // The loss grade: the disc's image index.
        char grade[12];
        // to_chars writes no terminator, hence the append up to end.ptr. Twelve characters are
        // enough for a 32-bit int, whose longest text, -2147483648, has 11.
        const auto end = std::to_chars(grade, grade + sizeof grade, StreamImage(stream));
        out += '\t';
        out.append(grade, end.ptr);
        out += '\n';
        o.Between();
    }
}

void AppendSdesTsv(const SourceTable& sources, Out& o) {
    std::string& out = o.text();
    out += "[SDES]\n";
    SdesTexts texts;
    for (const Source* source : sources.ShownInOrder()) {
        SourceTexts(*source, texts);
        AppendCellsTsv(texts, out);
        out += '\n';
        o.Between();
    }
}

// Rows in label order.
template <class Texts, class Format>
void AppendStatisticsTsv(const char* name, const TrafficCounters& counters, bool written, Format format, Out& o) {
    // The row count is fixed by kStatisticsRows, so this loop does without the Between() of the
    // tables that grow with traffic.
    std::string& out = o.text();
    out += name;
    out += '\n';
    Texts texts;
    for (int label = 0; label < kStatisticsRows; ++label) {
        format(counters, TrafficKind(label), written, texts);
        AppendCellsTsv(texts, out);
        out += '\n';
    }
}

// Every block escaped and run together on one line.
void AppendDumpTsv(const DumpText& dump, Out& o) {
    // Follows AppendSection's OneLine form: no separator between blocks, and the line feed even
    // when there are no blocks.
    std::string& out = o.text();
    out += "[Dump]\n";
    for (size_t k = 0; k < dump.BlockCount(); ++k) {
        AppendEscaped(dump.Block(k), out);
        o.Between();
    }
    out += '\n';
}

// As AppendSection prints QualityStreamsSection and QualityEventsSection
// with their rows, a row at a time: hundreds of thousands of streams' rows
// are never held at once.
void AppendQualityTsv(const StreamQuality& quality, const FlowTable& flows, Out& o) {
    // These are pointers into `quality`, which must not change until the last row is out.
    const std::vector<const QualityStream*> streams = quality.StreamsInOrder();
    AppendLines(QualityStreamsSection(), streams.size(), [&](size_t i) { return StreamRow(*streams[i], flows); }, o);
    std::vector<const QualityStream*> withXr;
    for (const QualityStream* s : streams)
        if (s->xr) withXr.push_back(s);
    // The name line is printed even if no stream has an extended report; with three streams of
    // which one has `xr`, one row follows it.
    AppendLines(XrSection(), withXr.size(), [&](size_t i) { return XrRow(*withXr[i]); }, o);
    const QualityEventLog& log = quality.events();
    AppendLines(QualityEventsSection(), log.size(), [&](size_t i) { return EventRow(log[i]); }, o);
}

// The order and conditions of the sections mirror VisitTables, so a section added to one belongs
// in the other. A failed sink does not end the walk early; the failure shows in Finish's result.
bool AppendTables(const MonitorCore& core, bool withDump, bool withQuality, Out& out) {
    AppendReportTsv("[Sent]", core.streams(true), out);
    AppendReportTsv("[Received]", core.streams(false), out);
    AppendSdesTsv(core.sources(), out);
    // The statistics cells are written at the end of each poll cycle.
    const bool written = core.cycle() > 0;
    AppendStatisticsTsv<TotalsTexts>("[Totals]", core.counters(), written, FormatTotalsTexts, out);
    AppendStatisticsTsv<DirectionTexts>("[Directions]", core.counters(), written, FormatDirectionTexts, out);
    if (const MonitorCore::LeftOut left = core.leftOut(); left.streams != 0 || left.sources != 0) {
        std::string& text = out.text();
        text += "[Not shown]\n" + std::to_string(left.streams) + '\t' + std::to_string(left.sources) + '\n';
    }
    if (withQuality) AppendQualityTsv(core.quality(), core.flows(), out);
    if (withDump) AppendDumpTsv(core.dumpText(), out);
    return out.Finish();
}

}  // namespace

// The backslash is escaped as well, so that a reader can tell a tab from a backslash followed by
// the letter t. For a, tab, b the loop copies "a", adds the two characters of the escape and sets
// `from` to 2; the append after the loop adds "b".
void AppendEscaped(std::string_view text, std::string& out) {
    // Cells rarely hold a character to escape: copy the runs between them whole.
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        char escape;
        switch (c) {
            case '\\':
                escape = '\\';
                break;
            case '\t':
                escape = 't';
                break;
            case '\r':
                escape = 'r';
                break;
            case '\n':
                escape = 'n';
                break;
            default:
                // Continues the for loop, not the switch, so the appends below run just for the
                // four escaped characters.
                continue;
        }
        out.append(text.data() + from, i - from);
        out += '\\';
        out += escape;
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

// Without a sink the whole text stays in `text`, which can therefore be returned without a call to
// Finish.
std::string FormatTsv(const std::vector<TableSection>& sections) {
    std::string text;
    Out out(text, nullptr);
    for (const TableSection& section : sections) AppendSection(section, out);
    return text;
}

std::string FormatTables(const MonitorCore& monitor, bool withDump, bool withQuality) {
    std::string text;
    Out out(text, nullptr);
    AppendTables(monitor, withDump, withQuality, out);
    return text;
}

// `text` is the buffer that `out` works on, so it has to be declared first and outlive it.
bool WriteTables(const MonitorCore& monitor, bool withDump, bool withQuality, const TextSink& sink) {
    std::string text;
    Out out(text, &sink);
    return AppendTables(monitor, withDump, withQuality, out);
}

}  // namespace kestrine::replay
