// SPDX-License-Identifier: Apache-2.0
#pragma once
// The drain of one poll cycle: one READ request per record until the device
// reports an empty queue, or the cycle's time is up.

#include <chrono>
#include <functional>
#include <span>

#include "capture/capture_device.h"
#include "capture/captured_packet.h"

namespace kestrine {

// Four fifths of the 500 ms poll interval: a window still repaints and
// answers between cycles, and a cycle keeps most of its interval to drain.
inline constexpr std::chrono::milliseconds kDrainBudget{400};

// Hands each record to `handle`. A failed read calls `onIoError` once and
// ends the drain; so does a reply that claims a record but is too short to
// hold a record's header (its bytes would mean nothing). Nothing but the
// bytes the device returned is decoded, and of them at most the buffer.
//
// When `batch` holds kMaxBatchBytes and the device offers batched reads, the
// records come several to a request, each handled exactly as a single read's
// would be, in the same order; a batch with a malformed entry counts as a
// failed read after the records before it. A device without batched reads is
// read one record at a time.
//
// Records that keep coming as fast as they are read would keep the drain going
// for ever, and the window that runs it would neither repaint nor answer: a
// drain that has run for `budget` reads no more, and leaves the rest queued
// for the next cycle.
void DrainDevice(ICaptureDevice& device, RecordBuffer& buffer, std::span<uint8_t> batch,
                 const std::function<void(const CapturedPacket&)>& handle, const std::function<void()>& onIoError,
                 std::chrono::steady_clock::duration budget = kDrainBudget);

}  // namespace kestrine
