// SPDX-License-Identifier: Apache-2.0
#include "capture/capture_stats.h"

#include "capture/byte_reader.h"

namespace kestrine {

// Turns a client's four counts into 32 bytes and back. Position alone tells the counts apart, so
// both functions must go through them in the same order.
void EncodeCaptureStats(const CaptureStats& stats, std::span<uint8_t, kCaptureStatsSize> out) {
    const uint64_t fields[] = {stats.captured, stats.queued, stats.dropped, stats.kernelDropped};
    for (size_t f = 0; f < 4; ++f)
        for (size_t i = 0; i < 8; ++i) out[f * 8 + i] = uint8_t(fields[f] >> (8 * i));
}

bool DecodeCaptureStats(std::span<const uint8_t> reply, CaptureStats& out) {
    if (reply.size() != kCaptureStatsSize) return false;
    ByteReader r(reply);
    CaptureStats stats;
    r.ReadU64LE(stats.captured);
    r.ReadU64LE(stats.queued);
    r.ReadU64LE(stats.dropped);
    r.ReadU64LE(stats.kernelDropped);
    if (!r.ok()) return false;
    // Assigned only after the checks, so a refused reply leaves the caller's counts as they were.
    out = stats;
    return true;
}

}  // namespace kestrine
