// SPDX-License-Identifier: Apache-2.0
#pragma once
// norveld's command line.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "extract/ip_address.h"

namespace kestrine {

struct ServiceOptions {
    std::string interface = "any";  // -i
    std::string file;               // -r; empty for live capture
    double speed = 1.0;             // --speed
    bool fast = false;              // --fast
    bool loop = false;              // --loop
    size_t queueCapacity = 262144;  // --queue, per client
    size_t maxClients = 8;          // --max-clients
    std::vector<IpAddress> local;   // --local, repeatable
    std::string socketPath;         // --socket; empty for the default
    std::string user;               // --user
    std::string group;              // --group
    bool verbose = false;           // -v
    bool help = false;              // -h
    bool version = false;           // --version
};

constexpr size_t kMaxQueueCapacity = 1u << 20;
constexpr size_t kMaxClients = 64;

// Null with a message on a bad command line.
std::optional<ServiceOptions> ParseOptions(const std::vector<std::string>& args, std::string& error);
const char* UsageText();

}  // namespace kestrine
