#include "replay/table_printer.h"

#include "dump/dump_text.h"
#include "monitor/statistics_table.h"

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
    for (int row = 0; row < table.CountRows(ROW_ALL); ++row) {
        AppendCells(table, row, 5, out);
        out += '\t';
        out += std::to_string(table.GetCellImage(row, 0));
        out += '\n';
    }
}

void AppendSdesTable(const RowModel& table, std::string& out) {
    out += "[SDES]\n";
    for (int row = 0; row < table.CountRows(ROW_ALL); ++row) {
        AppendCells(table, row, 8, out);
        out += '\n';
    }
}

// Rows in label order, each found by its item data.
void AppendStatistics(const char* section, const RowModel& table, int columns, std::string& out) {
    out += section;
    out += '\n';
    for (int label = 0; label < kStatisticsRows; ++label) {
        for (int row = 0; row < table.CountRows(ROW_ALL); ++row) {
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
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
}

std::string FormatTables(const HeadlessMonitor& monitor, bool withDump) {
    std::string out;
    AppendReportTable("[Sent]", monitor.sent, out);
    AppendReportTable("[Received]", monitor.received, out);
    AppendSdesTable(monitor.sdes, out);
    AppendStatistics("[Totals]", monitor.totals, 3, out);
    AppendStatistics("[Directions]", monitor.direction, 5, out);
    if (withDump) {
        out += "[Dump]\n";
        const DumpText& dump = monitor.core.dumpText();
        for (size_t k = 0; k < dump.BlockCount(); ++k) AppendEscaped(dump.Block(k), out);
        out += '\n';
    }
    return out;
}

}  // namespace kestrine::replay
