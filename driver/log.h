// SPDX-License-Identifier: Apache-2.0
#pragma once
// The service's log: one line per event on stderr, never packet contents.

namespace kestrine {

void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kestrine
