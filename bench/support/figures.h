// SPDX-License-Identifier: Apache-2.0
#pragma once
// The statistics every benchmark reports, and the one form of line that
// bench/run-all.sh collects: "FIGURE <key> <value>", the key stable across
// versions so that a run can be set beside an older one.

#include <string>
#include <vector>

namespace kestrine::bench {

struct Spread {
    double median = 0, min = 0, max = 0;
    size_t runs = 0;
};

// Median (the mean of the middle two for an even count), minimum and maximum.
Spread SpreadOf(std::vector<double> samples);

// "FIGURE key value" on stdout, with a note after it for the reader.
void PrintFigure(const std::string& key, double value, const std::string& note = {});

}  // namespace kestrine::bench
