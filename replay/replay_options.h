// SPDX-License-Identifier: Apache-2.0
#pragma once
// The command line of kestrine-replay.

#include <cstdint>
#include <string>

namespace kestrine::replay {

struct ReplayOptions {
    std::string capture;      // the pcap or pcapng file
    bool dump = false;        // print the dump text as well
    uint64_t idleCycles = 0;  // cycles without records after the last record
    bool help = false;
    double liveSeconds = 0;  // > 0: drain the capture service instead of a file
    std::string socket;      // the service's socket; empty: the monitor's paths
    bool quality = false;    // print the streams' quality figures and the event log as well
    bool version = false;    // print the version and exit
    bool live() const { return liveSeconds > 0; }
};

extern const char kUsage[];

// False, with a message for the user in `error`, when the arguments do not fit.
bool ParseReplayOptions(int argc, const char* const* argv, ReplayOptions& out, std::string& error);

}  // namespace kestrine::replay
