// SPDX-License-Identifier: Apache-2.0
#pragma once
// Live load: the traffic model's compounds as UDP datagrams to 127.0.0.1, at a
// fixed rate, until a count or a time is reached, whichever comes first.
// Compounds the host "sends" leave from 127.0.0.1 and those it "receives" from
// 127.0.0.2, so a capture on the loopback interface sees both directions.
//
// On loopback the kernel delivers (and captures) each datagram inside the
// sender's own system call, so one thread sends no faster than one CPU can
// carry a datagram through the whole receiving path. Several threads share
// the compounds out by their index, each with sockets of its own, each at its
// share of the rate.

#include <cstdint>
#include <string>

#include "bench/rtcpgen/traffic.h"

namespace kestrine::rtcpgen {

struct LoadPlan {
    double rate = 1000;     // compounds per second
    uint64_t count = 1000;  // at most this many
    double seconds = 10;    // for at most this long, by the clock
    unsigned threads = 1;   // sending in parallel, each every threads-th compound
};

struct LoadResult {
    uint64_t sent = 0;    // datagrams the kernel took
    uint64_t failed = 0;  // datagrams it refused
    double seconds = 0;   // from the start to the last send of the slowest thread
};

// False, with a message in `error`, when the sockets cannot be set up.
bool SendLoad(const TrafficModel& model, const LoadPlan& plan, LoadResult& result, std::string& error);

}  // namespace kestrine::rtcpgen
