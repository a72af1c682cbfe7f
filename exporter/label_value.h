// SPDX-License-Identifier: Apache-2.0
#pragma once
// Label values of the text exposition format. CNAMEs come from the network:
// whatever bytes they hold, a scrape must still parse.

#include <string>
#include <string_view>

namespace kestrine::exporter {

// Appends `value` as the inside of a quoted label value: invalid UTF-8 made
// valid (each ill-formed subpart one U+FFFD), then backslash, double quote
// and line feed escaped as \\, \" and \n.
void AppendLabelValue(std::string& out, std::string_view value);

}  // namespace kestrine::exporter
