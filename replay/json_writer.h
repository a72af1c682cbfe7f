// SPDX-License-Identifier: Apache-2.0
#pragma once
// The replay tool's JSON output: one object with a key per section ("sent",
// "received", "sdes", "totals", "directions", "quality", "events", "dump"),
// each an array of objects with the rows' named values: numbers as numbers,
// empty cells as null, texts as valid UTF-8.
//
// The document is made a row at a time, laid out as the JSON library lays
// out a whole document: indented by two spaces, "key": value, or on one line
// with no space at all.

#include <string>
#include <vector>

#include "monitor/monitor_core.h"
#include "replay/table_rows.h"
#include "replay/text_pieces.h"

namespace kestrine::replay {

// The document with a final LF, indented, or on one line (nothing inside it
// breaks the line) when `oneLine`. False, `out` untouched, only when memory
// runs out.
bool FormatJson(const std::vector<TableSection>& sections, bool oneLine, std::string& out);

// The document of VisitTables' sections, handed to `sink` in pieces as it is
// made; false once the sink failed or memory ran out (then `outOfMemory` is
// set, and the pieces handed on before stand).
bool WriteJson(const MonitorCore& monitor, bool withDump, bool withQuality, bool oneLine, const TextSink& sink,
               bool* outOfMemory = nullptr);

}  // namespace kestrine::replay
