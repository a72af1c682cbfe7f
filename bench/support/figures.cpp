// SPDX-License-Identifier: Apache-2.0
#include "bench/support/figures.h"

#include <algorithm>
#include <cstdio>

namespace kestrine::bench {

// Takes a copy because it sorts. No samples give all zeros; 4, 1, 3, 2 gives a median of 2.5.
Spread SpreadOf(std::vector<double> samples) {
    Spread s;
    s.runs = samples.size();
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    const size_t mid = samples.size() / 2;
    s.median = samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
    s.min = samples.front();
    s.max = samples.back();
    return s;
}

// Six significant digits: 1234567 prints as 1.23457e+06. The flush gets each line out at once even
// when stdout is a pipe.
void PrintFigure(const std::string& key, double value, const std::string& note) {
    std::printf("FIGURE %s %.6g%s%s\n", key.c_str(), value, note.empty() ? "" : "  # ", note.c_str());
    std::fflush(stdout);
}

}  // namespace kestrine::bench
