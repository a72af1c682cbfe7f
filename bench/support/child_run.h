// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs another program for a benchmark: wall time and peak resident memory of
// the child, with its output thrown away.

#include <string>
#include <vector>

namespace kestrine::bench {

struct ChildRun {
    bool ok = false;        // started and exited with status 0
    int status = -1;        // exit status, or 128 + signal
    double seconds = 0;     // wall time from fork to exit
    double peakRssMiB = 0;  // the child's maximum resident set size
};

// Runs argv[0] (searched in PATH) with its stdout and stderr sent to /dev/null,
// or stdout to `stdoutPath` when that is given.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& stdoutPath = {});

// VmHWM of this process in MiB, from /proc/self/status; 0 if unknown.
double OwnPeakRssMiB();
// VmRSS of this process in MiB.
double OwnRssMiB();

}  // namespace kestrine::bench
