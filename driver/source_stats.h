// SPDX-License-Identifier: Apache-2.0
#pragma once
// Counters that the capture threads keep: for the statistics line, and the
// kernel's drops for every client's counts.

#include <atomic>
#include <cstdint>

namespace kestrine {

struct SourceStats {
    std::atomic<uint64_t> captured{0};       // frames seen (read from the file, for a replay)
    std::atomic<uint64_t> rtcp{0};           // frames that held RTCP
    std::atomic<uint64_t> kernelDropped{0};  // packets the kernel dropped since the capture opened
};

}  // namespace kestrine
