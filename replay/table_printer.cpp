// SPDX-License-Identifier: Apache-2.0
#include "replay/table_printer.h"

namespace kestrine::replay {
namespace {

void AppendRow(const TableRow& row, TsvCells how, std::string& out) {
    for (size_t c = 0; c < row.cells.size(); ++c) {
        if (c > 0) out += '\t';
        if (how == TsvCells::Verbatim)
            out += row.cells[c];
        else
            AppendEscaped(row.cells[c], out);
    }
}

void AppendSection(const TableSection& section, std::string& out) {
    out += section.name;
    out += '\n';
    if (section.tsv == TsvCells::OneLine) {
        for (const TableRow& row : section.rows) AppendRow(row, TsvCells::Escaped, out);
        out += '\n';
        return;
    }
    for (const TableRow& row : section.rows) {
        AppendRow(row, section.tsv, out);
        out += '\n';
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

std::string FormatTsv(const std::vector<TableSection>& sections) {
    std::string out;
    for (const TableSection& section : sections) AppendSection(section, out);
    return out;
}

std::string FormatTables(const HeadlessMonitor& monitor, bool withDump, bool withQuality) {
    return FormatTsv(GatherTables(monitor, withDump, withQuality));
}

}  // namespace kestrine::replay
