// SPDX-License-Identifier: Apache-2.0
#pragma once
// The replay tool's CSV output (RFC 4180). CSV has no sections, so each
// section is a record whose one field is its name ("[Sent]"), a header record
// of its column titles, a record per row, and an empty line before the next
// section. CRLF line ends; a field holding a comma, a quote, CR or LF is
// quoted, its quotes doubled. Texts come out as valid UTF-8.

#include <string>
#include <vector>

#include "monitor/monitor_core.h"
#include "replay/table_rows.h"
#include "replay/text_pieces.h"

namespace kestrine::replay {

std::string FormatCsv(const std::vector<TableSection>& sections);

// The tables of VisitTables as CSV, handed to `sink` in pieces as they are
// made; false once the sink failed.
bool WriteCsv(const MonitorCore& monitor, bool withDump, bool withQuality, const TextSink& sink);

}  // namespace kestrine::replay
