// SPDX-License-Identifier: Apache-2.0
#pragma once
// The replay tool's tables as data, gathered once from the monitor, so that
// the TSV, CSV and JSON writers print the same sections and the same rows.
// Each row holds its cells as the table shows them (what TSV and CSV print)
// and the same row as named values (what JSON prints).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "monitor/monitor_core.h"

namespace kestrine::replay {

// null: an empty cell; numbers as numbers; texts UTF-8 as the tables hold them.
using FieldValue = std::variant<std::nullptr_t, int64_t, uint64_t, double, std::string>;

struct Field {
    const char* name;  // snake_case, static
    FieldValue value;
};

struct TableRow {
    std::vector<std::string> cells;  // one per title
    std::vector<Field> fields;
};

// How TSV prints a section's cells: escaped (replay/table_printer.h), as
// they are (cells already made safe to show), or every row's one cell
// escaped and run together on one line (the dump).
enum class TsvCells { Escaped, Verbatim, OneLine };

struct TableSection {
    const char* name;  // "[Sent]"
    const char* key;   // "sent", the JSON document's key
    std::vector<std::string> titles;
    std::vector<TableRow> rows;
    TsvCells tsv = TsvCells::Escaped;
};

// Takes the tables a section at a time: Begin with the section without its
// rows, Row for each of its rows in order, then End.
class SectionSink {
public:
    virtual ~SectionSink() = default;
    virtual void Begin(const TableSection& section) = 0;
    virtual void Row(const TableRow& row) = 0;
    virtual void End() = 0;
};

// [Sent], [Received], [SDES], [Totals], [Directions], with `withQuality`
// [Quality] and [Events] (replay/quality_rows.h), and with `withDump` [Dump],
// handed to `sink` a row at a time: a writer that prints as it goes never
// holds more than one row.
void VisitTables(const MonitorCore& core, bool withDump, bool withQuality, SectionSink& sink);
// The same sections, rows and all.
std::vector<TableSection> GatherTables(const MonitorCore& core, bool withDump, bool withQuality);
// Hands gathered sections to `sink` as VisitTables would.
void VisitSections(const std::vector<TableSection>& sections, SectionSink& sink);

// The cell's text as a number of its type, or null for an empty cell; the
// text itself when it is neither (no table writes such a cell).
FieldValue SignedCell(const std::string& text);
FieldValue UnsignedCell(const std::string& text);
FieldValue RealCell(const std::string& text);

}  // namespace kestrine::replay
