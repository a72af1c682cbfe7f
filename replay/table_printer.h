// SPDX-License-Identifier: Apache-2.0
#pragma once
// The replay tool's TSV output: the tables as TAB-separated lines under
// section names, every text escaped so that one cell never spans two fields
// or lines.

#include <string>
#include <string_view>
#include <vector>

#include "monitor/monitor_core.h"
#include "replay/table_rows.h"
#include "replay/text_pieces.h"

namespace kestrine::replay {

// Backslash, tab, CR and LF as \\, \t, \r and \n; everything else as it is.
void AppendEscaped(std::string_view text, std::string& out);

// Each section's name on a line, then a line per row. UTF-8, LF line ends.
std::string FormatTsv(const std::vector<TableSection>& sections);

// The sections of GatherTables (replay/table_rows.h) as TSV.
std::string FormatTables(const MonitorCore& monitor, bool withDump, bool withQuality = false);

// The same text handed to `sink` in pieces of about a megabyte, in order,
// so that the whole never has to be held; false once the sink failed (no
// piece is handed on after that).
bool WriteTables(const MonitorCore& monitor, bool withDump, bool withQuality, const TextSink& sink);

}  // namespace kestrine::replay
