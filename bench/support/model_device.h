// SPDX-License-Identifier: Apache-2.0
#pragma once
// A capture device for the in-process benchmarks: it hands out the traffic
// model's compounds as records, several to a batched read (or one to a READ
// when batches are turned off), from a list made before timing starts. A
// record is copied when it is queued, before the timing, into one buffer
// beside the others, as the service's socket hands them over: a timed read
// copies it into the batch and neither allocates nor frees, which the tests'
// scripted device, owning its replies, would. Read from their own
// allocations, the records of a cycle lay wherever the heap had room after
// the warm-up's millions of records, and the reads of a large table's
// cycles timed the heap's scatter, not the monitor.

#include <cstdint>
#include <deque>
#include <span>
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

    // Queues a copy of records[begin, end) of `records`.
    void Queue(const std::vector<std::vector<uint8_t>>& records, size_t begin, size_t end);
    size_t queued() const { return m_queue.size(); }

    bool IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned) override;
    BatchRead ReadBatch(std::span<uint8_t> out, uint32_t& bytesReturned) override;

private:
    struct Span {
        size_t offset, size;
    };
    std::span<const uint8_t> Front() const;

    bool m_batches;
    // The queued records side by side, as a socket's batch holds them.
    std::vector<uint8_t> m_bytes;
    std::deque<Span> m_queue;
};

}  // namespace kestrine::bench
