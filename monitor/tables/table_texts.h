// SPDX-License-Identifier: Apache-2.0
#pragma once
// The texts of a stream's row and of a source's row, as the window's tables
// and the replay tool show them.

#include <array>
#include <string>
#include <string_view>

#include "monitor/source_table.h"
#include "monitor/stream_table.h"
#include "monitor/tables/table_layout.h"

namespace kestrine {

// "%s (%X)": the CNAME, a space and the SSRC in parentheses.
void FormatKeyText(std::string_view cname, uint32_t ssrc, std::string& out);

// A stream's row: its two key texts, made from the CNAMEs it keeps, and its
// three figures ("%d", "%d", "%u"), empty for an SR without report blocks.
using ReportTexts = std::array<std::string, size_t(ReportColumn::Count)>;
void StreamTexts(const Stream& stream, ReportTexts& out);
// The image of its first cell: the loss grade's disc.
inline int StreamImage(const Stream& stream) { return LossLevel(stream.fractionLost); }

// A source's row: its SSRC text ("%X") and its item texts, CNAME to NOTE.
using SdesTexts = std::array<std::string, size_t(SdesColumn::Count)>;
void SourceTexts(const Source& source, SdesTexts& out);

}  // namespace kestrine
