// SPDX-License-Identifier: Apache-2.0
#pragma once
// The command line of kestrine-replay.

#include <cstdint>
#include <string>

#include "keyed/admission.h"

namespace kestrine::replay {

enum class OutputFormat { Tsv, Csv, Json };

// The capture argument that stands for standard input.
constexpr char kStandardInput[] = "-";

struct ReplayOptions {
    std::string capture;      // the pcap or pcapng file; "-" standard input
    bool dump = false;        // print the dump text as well
    uint64_t idleCycles = 0;  // cycles without records after the last record
    bool help = false;
    double liveSeconds = 0;  // > 0: drain the capture service instead of a file
    std::string socket;      // the service's socket; empty: the monitor's paths
    bool quality = false;    // print the streams' quality figures and the event log as well
    bool version = false;    // print the version and exit
    OutputFormat format = OutputFormat::Tsv;
    double intervalSeconds = 0;  // > 0 (--live, JSON): a snapshot line this often
    uint64_t tableLimit = kDefaultTableLimit;  // the most streams a direction, and sources, kept
    bool live() const { return liveSeconds > 0; }
};

extern const char kUsage[];

// False, with one line for the user in `error`, for an unknown option, a
// missing or bad value, or arguments that do not go together.
bool ParseReplayOptions(int argc, const char* const* argv, ReplayOptions& out, std::string& error);

}  // namespace kestrine::replay
