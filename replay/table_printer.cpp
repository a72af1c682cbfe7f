// SPDX-License-Identifier: Apache-2.0
#include "replay/table_printer.h"

#include "dump/dump_text.h"
#include "monitor/statistics_table.h"
#include "monitor/table_layout.h"
#include "replay/quality_printer.h"

namespace kestrine::replay {
namespace {

void AppendCells(const RowModel& table, int row, int columns, std::string& out) {
    for (int c = 0; c < columns; ++c) {
        if (c > 0) out += '\t';
        AppendEscaped(table.CellText(row, c), out);
    }
}

void AppendReportTable(const char* section, const RowModel& table, std::string& out) {
    out += section;
    out += '\n';
    for (int row = 0; row < table.CountRows(RowState::All); ++row) {
        AppendCells(table, row, int(ReportColumn::Count), out);
        out += '\t';
        out += std::to_string(table.GetCellImage(row, int(ReportColumn::Sender)));
        out += '\n';
    }
}

void AppendSdesTable(const RowModel& table, std::string& out) {
    out += "[SDES]\n";
    for (int row = 0; row < table.CountRows(RowState::All); ++row) {
        AppendCells(table, row, int(SdesColumn::Count), out);
        out += '\n';
    }
}

// Rows in label order, each found by its item data.
void AppendStatistics(const char* section, const RowModel& table, int columns, std::string& out) {
    out += section;
    out += '\n';
    for (int label = 0; label < kStatisticsRows; ++label) {
        for (int row = 0; row < table.CountRows(RowState::All); ++row) {
            if (table.GetRowData(row) != uint32_t(label)) continue;
            AppendCells(table, row, columns, out);
            out += '\n';
            break;
        }
    }
}

}  // namespace

void AppendEscaped(std::string_view text, std::string& out) {
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
}

std::string FormatTables(const HeadlessMonitor& monitor, bool withDump, bool withQuality) {
    std::string out;
    AppendReportTable("[Sent]", monitor.sent, out);
    AppendReportTable("[Received]", monitor.received, out);
    AppendSdesTable(monitor.sdes, out);
    AppendStatistics("[Totals]", monitor.totals, int(TotalsColumn::Count), out);
    AppendStatistics("[Directions]", monitor.direction, int(DirectionColumn::Count), out);
    if (withQuality) AppendQualitySections(monitor.core.quality(), out);
    if (withDump) {
        out += "[Dump]\n";
        const DumpText& dump = monitor.core.dumpText();
        for (size_t k = 0; k < dump.BlockCount(); ++k) AppendEscaped(dump.Block(k), out);
        out += '\n';
    }
    return out;
}

}  // namespace kestrine::replay
