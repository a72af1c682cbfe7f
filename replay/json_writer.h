// SPDX-License-Identifier: Apache-2.0
#pragma once
// The replay tool's JSON output: one object with a key per section ("sent",
// "received", "sdes", "totals", "directions", "quality", "events", "dump"),
// each an array of objects with the rows' named values: numbers as numbers,
// empty cells as null, texts as valid UTF-8.

#include <string>
#include <vector>

#include "replay/table_rows.h"

namespace kestrine::replay {

// The document with a final LF, indented, or on one line (nothing inside it
// breaks the line) when `oneLine`. False, `out` untouched, only when memory
// runs out.
bool FormatJson(const std::vector<TableSection>& sections, bool oneLine, std::string& out);

}  // namespace kestrine::replay
