// SPDX-License-Identifier: Apache-2.0
#include "replay/table_printer.h"

#include <charconv>

#include "dump/dump_text.h"
#include "monitor/statistics_table.h"
#include "monitor/table_layout.h"
#include "replay/quality_rows.h"

namespace kestrine::replay {
namespace {

using Out = TextPieces;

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
    std::string& out = o.text();
    out += section.name;
    out += '\n';
    for (size_t i = 0; i < count; ++i) {
        AppendRow(rowAt(i), section.tsv, out);
        out += '\n';
        o.Between();
    }
}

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
    out += '\n';
}

// The tables printed straight from their rows, as FormatTsv prints the
// sections GatherTables makes of them, without a string per cell between.
// Each row is read once, through `scratch` for a row not made yet (a report
// row nobody has looked at), which the printing leaves so; the record read is
// returned for the rest of the row.
const RowRecord& AppendRowCellsTsv(const RowModel& table, int row, int columns, RowRecord& scratch,
                                   std::string& out) {
    const RowRecord& record = *table.RecordForReading(row, scratch);
    for (int c = 0; c < columns; ++c) {
        if (c > 0) out += '\t';
        AppendEscaped(table.CellTextOf(record, c), out);
    }
    return record;
}

void AppendReportTsv(const char* name, const RowModel& table, Out& o) {
    std::string& out = o.text();
    out += name;
    out += '\n';
    const int rows = table.CountRows(RowState::All);
    RowRecord scratch;
    for (int row = 0; row < rows; ++row) {
        const RowRecord& record = AppendRowCellsTsv(table, row, int(ReportColumn::Count), scratch, out);
        // The loss grade: the disc's image index.
        char grade[12];
        const auto end = std::to_chars(grade, grade + sizeof grade, table.CellImageOf(record, int(ReportColumn::Sender)));
        out += '\t';
        out.append(grade, end.ptr);
        out += '\n';
        o.Between();
    }
}

void AppendCellsTsv(const char* name, const RowModel& table, int columns, Out& o) {
    std::string& out = o.text();
    out += name;
    out += '\n';
    const int rows = table.CountRows(RowState::All);
    RowRecord scratch;
    for (int row = 0; row < rows; ++row) {
        AppendRowCellsTsv(table, row, columns, scratch, out);
        out += '\n';
        o.Between();
    }
}

// Rows in label order, each found by its item data.
void AppendStatisticsTsv(const char* name, const RowModel& table, int columns, Out& o) {
    std::string& out = o.text();
    out += name;
    out += '\n';
    const int rows = table.CountRows(RowState::All);
    RowRecord scratch;
    for (int label = 0; label < kStatisticsRows; ++label) {
        for (int row = 0; row < rows; ++row) {
            if (table.GetRowData(row) != uint32_t(label)) continue;
            AppendRowCellsTsv(table, row, columns, scratch, out);
            out += '\n';
            break;
        }
    }
}

// Every block escaped and run together on one line.
void AppendDumpTsv(const DumpText& dump, Out& o) {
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
void AppendQualityTsv(const StreamQuality& quality, Out& o) {
    const std::vector<const QualityStream*> streams = quality.StreamsInOrder();
    AppendLines(QualityStreamsSection(), streams.size(), [&](size_t i) { return StreamRow(*streams[i]); }, o);
    const QualityEventLog& log = quality.events();
    AppendLines(QualityEventsSection(), log.size(), [&](size_t i) { return EventRow(log[i]); }, o);
}

bool AppendTables(const HeadlessMonitor& monitor, bool withDump, bool withQuality, Out& out) {
    AppendReportTsv("[Sent]", monitor.sent, out);
    AppendReportTsv("[Received]", monitor.received, out);
    AppendCellsTsv("[SDES]", monitor.sdes, int(SdesColumn::Count), out);
    AppendStatisticsTsv("[Totals]", monitor.totals, int(TotalsColumn::Count), out);
    AppendStatisticsTsv("[Directions]", monitor.direction, int(DirectionColumn::Count), out);
    if (withQuality) AppendQualityTsv(monitor.core.quality(), out);
    if (withDump) AppendDumpTsv(monitor.core.dumpText(), out);
    return out.Finish();
}

}  // namespace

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
                continue;
        }
        out.append(text.data() + from, i - from);
        out += '\\';
        out += escape;
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

std::string FormatTsv(const std::vector<TableSection>& sections) {
    std::string text;
    Out out(text, nullptr);
    for (const TableSection& section : sections) AppendSection(section, out);
    return text;
}

std::string FormatTables(const HeadlessMonitor& monitor, bool withDump, bool withQuality) {
    std::string text;
    Out out(text, nullptr);
    AppendTables(monitor, withDump, withQuality, out);
    return text;
}

bool WriteTables(const HeadlessMonitor& monitor, bool withDump, bool withQuality, const TextSink& sink) {
    std::string text;
    Out out(text, &sink);
    return AppendTables(monitor, withDump, withQuality, out);
}

}  // namespace kestrine::replay
