#pragma once
// Counters that the capture thread keeps for the statistics line.

#include <atomic>
#include <cstdint>

namespace kestrine {

struct CaptureStats {
    std::atomic<uint64_t> captured{0};  // frames seen (read from the file, for a replay)
    std::atomic<uint64_t> rtcp{0};      // frames that held RTCP
};

}  // namespace kestrine
