// SPDX-License-Identifier: Apache-2.0
#pragma once
// The replay tool's output: the tables as TAB-separated lines under section
// names, every text escaped so that one cell never spans two fields or lines.

#include <string>
#include <string_view>

#include "monitor/headless_monitor.h"

namespace kestrine::replay {

// Backslash, tab, CR and LF as \\, \t, \r and \n; everything else as it is.
void AppendEscaped(std::string_view text, std::string& out);

// [Sent], [Received], [SDES], [Totals], [Directions], with `withQuality`
// [Quality] and [Events] (replay/quality_printer.h), and with `withDump`
// [Dump]. UTF-8, LF line ends.
std::string FormatTables(const HeadlessMonitor& monitor, bool withDump, bool withQuality = false);

}  // namespace kestrine::replay
