// SPDX-License-Identifier: Apache-2.0
#pragma once
// Live load: the traffic model's compounds as UDP datagrams to 127.0.0.1, at a
// fixed rate, until a count or a time is reached, whichever comes first.
// Compounds the host "sends" leave from 127.0.0.1 and those it "receives" from
// 127.0.0.2, so a capture on the loopback interface sees both directions.

#include <cstdint>
#include <string>

#include "bench/rtcpgen/traffic.h"

namespace kestrine::rtcpgen {

struct LoadPlan {
    double rate = 1000;     // compounds per second
    uint64_t count = 1000;  // at most this many
    double seconds = 10;    // for at most this long
};

struct LoadResult {
    uint64_t sent = 0;    // datagrams the kernel took
    uint64_t failed = 0;  // datagrams it refused
    double seconds = 0;   // from the first to the last send
};

// False, with a message in `error`, when the sockets cannot be set up.
bool SendLoad(const TrafficModel& model, const LoadPlan& plan, LoadResult& result, std::string& error);

}  // namespace kestrine::rtcpgen
