// SPDX-License-Identifier: Apache-2.0
#pragma once
// The command line of kestrine-exporter.

#include <cstddef>
#include <cstdint>
#include <string>

#include "exporter/metrics_text.h"
#include "keyed/admission.h"

namespace kestrine::exporter {

extern const char kUsage[];
extern const char kVersion[];

struct ExporterOptions {
    std::string address = "127.0.0.1";  // without the brackets of an IPv6 address
    uint16_t port = 9469;               // 0: any free port (it is logged)
    std::string socket;                 // empty: the paths the monitor tries
    size_t maxStreams = kDefaultMaxStreams;
    uint64_t tableLimit = kDefaultTableLimit;  // the most streams a direction, and sources, kept
    bool help = false;
    bool version = false;
};

// "ADDR:PORT", "[IPv6]:PORT"; false for anything else.
bool ParseListen(const std::string& text, std::string& address, uint16_t& port);

// False, with one line in `error`, for an unknown option, a missing or bad
// value, or an argument that is not an option.
bool ParseExporterOptions(int argc, char** argv, ExporterOptions& out, std::string& error);

}  // namespace kestrine::exporter
