// SPDX-License-Identifier: Apache-2.0
#pragma once
// A capture device for the in-process benchmarks: it hands out the traffic
// model's compounds as records, several to a batched read (or one to a READ
// when batches are turned off), from a list made before timing starts. It
// queues pointers into that list, so a timed read neither copies nor frees a
// record, which the tests' scripted device, owning its replies, would.

#include <cstdint>
#include <deque>
#include <vector>

#include "capture/capture_device.h"
#include "bench/rtcpgen/traffic.h"

namespace kestrine::bench {

// The records of compounds first .. first + count - 1 of the model, compound
// i captured at i * stepUs microseconds.
std::vector<std::vector<uint8_t>> ModelRecords(const rtcpgen::TrafficModel& model, uint64_t first, uint64_t count,
                                               double stepUs = 1);

class ModelDevice final : public ICaptureDevice {
public:
    explicit ModelDevice(bool batches = true) : m_batches(batches) {}

    // Queues records[begin, end) of `records` (not copied: they must outlive the reads).
    void Queue(const std::vector<std::vector<uint8_t>>& records, size_t begin, size_t end);
    size_t queued() const { return m_queue.size(); }

    bool IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned) override;
    BatchRead ReadBatch(std::span<uint8_t> out, uint32_t& bytesReturned) override;

private:
    bool m_batches;
    std::deque<const std::vector<uint8_t>*> m_queue;
};

}  // namespace kestrine::bench
