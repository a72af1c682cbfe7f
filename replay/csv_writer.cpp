// SPDX-License-Identifier: Apache-2.0
#include "replay/csv_writer.h"

#include <cstdint>
#include <span>

#include "monitor/utf8.h"

namespace kestrine::replay {
namespace {

void AppendField(const std::string& text, std::string& out, std::string& decoded) {
    // Texts from the network may hold any bytes; a reader that expects UTF-8
    // must not stumble on them.
    DecodeUtf8Replacing(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), decoded);
    if (decoded.find_first_of(",\"\r\n") == std::string::npos) {
        out += decoded;
        return;
    }
    out += '"';
    for (const char c : decoded) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendRecord(const std::vector<std::string>& fields, std::string& out, std::string& decoded) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        AppendField(fields[i], out, decoded);
    }
    out += "\r\n";
}

}  // namespace

std::string FormatCsv(const std::vector<TableSection>& sections) {
    std::string out, decoded;
    for (size_t s = 0; s < sections.size(); ++s) {
        const TableSection& section = sections[s];
        if (s > 0) out += "\r\n";
        AppendRecord({section.name}, out, decoded);
        AppendRecord(section.titles, out, decoded);
        for (const TableRow& row : section.rows) AppendRecord(row.cells, out, decoded);
    }
    return out;
}

}  // namespace kestrine::replay
