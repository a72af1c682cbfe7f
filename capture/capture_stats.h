// SPDX-License-Identifier: Apache-2.0
#pragma once
// One client's counts from the capture service, as IOCTL_CAPTURE_STATS
// returns them: four 64-bit little-endian numbers, each since the client's
// last START, in this order.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine {

struct CaptureStats {
    uint64_t captured = 0;       // records the capture took while the client was started
    uint64_t queued = 0;         // records queued for the client
    uint64_t dropped = 0;        // records dropped for the client because its queue was full
    uint64_t kernelDropped = 0;  // packets the kernel dropped before the capture saw them (0 for a replay)

    // What the client lost, by either cause.
    uint64_t lost() const { return dropped + kernelDropped; }
    bool operator==(const CaptureStats&) const = default;
};

constexpr size_t kCaptureStatsSize = 32;

void EncodeCaptureStats(const CaptureStats& stats, std::span<uint8_t, kCaptureStatsSize> out);
// False unless `reply` is exactly 32 bytes.
bool DecodeCaptureStats(std::span<const uint8_t> reply, CaptureStats& out);

}  // namespace kestrine
