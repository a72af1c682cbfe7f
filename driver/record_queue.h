// SPDX-License-Identifier: Apache-2.0
#pragma once
// One client's records waiting to be read, its capture state as its requests
// set it, and its counts. This is the only state that a capture thread and the
// serving thread share about a client.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

#include "capture/capture_stats.h"
#include "capture/captured_packet.h"
#include "driver/shared_record.h"

namespace kestrine {

enum class CaptureState : uint8_t { Stopped, Running, Paused };

class RecordQueue {
public:
    // Half a second of 500,000 records a second, with room for a slow cycle.
    static constexpr size_t kDefaultCapacity = 262144;
    using Clock = std::chrono::steady_clock;

    // `kernelDrops`, when given, is the capture's running count of packets the
    // kernel dropped, of which the client is told the part since its START.
    explicit RecordQueue(size_t capacity = kDefaultCapacity, const std::atomic<uint64_t>* kernelDrops = nullptr);

    // Requests from the client.
    void Start();  // queue from now on and count from zero; a replay begins its file again
    void Pause();  // stop queuing, keep what is queued
    void Stop();   // stop queuing, drop what is queued; the counts stay as they were
    // Stops, and forgets the counts: the client has gone, and the next one
    // to be given this queue starts afresh.
    void Release();
    // Takes the oldest record into `out`; returns its size, 0 if none. Never waits.
    size_t Pop(RecordBuffer& out);
    // Takes the oldest records that fit `out` as a batch (captured_packet.h),
    // in order; returns the batch's size, 0 if none. Never waits.
    size_t PopBatch(std::span<uint8_t> out);
    // The counts since the last START, up to now or up to the STOP after it.
    CaptureStats Stats() const;

    // From a capture thread. A record offered while paused is counted as
    // captured and discarded; while stopped, only discarded.
    enum class Offer : uint8_t { Queued, NotRunning, Dropped, Abandoned };
    // Drops the record (counting it) when the queue is full.
    Offer TryPush(const SharedRecord& record);
    Offer TryPush(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload,
                  uint32_t flow = 0);
    // Waits for room instead; Abandoned when the capture state or its run changed meanwhile.
    Offer PushWaiting(uint64_t run, uint8_t direction, uint32_t length, uint64_t timeUs,
                      std::span<const uint8_t> payload, uint32_t flow = 0);
    // Waits until the capture runs or the queue shuts down; returns the run number
    // (which changes with every Start), or 0 after Shutdown.
    uint64_t WaitForRun();
    // Sleeps until `deadline`; false as soon as run `run` is no longer the current one.
    bool SleepInRun(uint64_t run, Clock::time_point deadline);
    // Waits until run `run` is over (a Pause, Stop, Start or Shutdown).
    void WaitWhileInRun(uint64_t run);
    bool InRun(uint64_t run) const;
    bool running() const;
    // Running or paused; read without the lock, so that a live capture passes
    // over stopped clients cheaply. A client that starts meanwhile misses a record.
    bool started() const { return m_started.load(std::memory_order_relaxed); }
    bool shutDown() const;

    void Shutdown();

    // Since the queue was made, for the service's log.
    struct Counters {
        uint64_t queued = 0;
        uint64_t dropped = 0;
        uint64_t served = 0;
        size_t depth = 0;
    };
    Counters counters() const;
    size_t capacity() const { return m_capacity; }

private:
    bool InRunLocked(uint64_t run) const;
    void SetStateLocked(CaptureState state);
    void StopLocked();
    void PushLocked(const SharedRecord& record);
    void PoppedLocked(size_t records);
    uint64_t KernelDrops() const;

    const size_t m_capacity;
    const std::atomic<uint64_t>* const m_kernelDrops;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // A deque gives its blocks back as it empties, so memory follows the
    // backlog, not the capacity.
    std::deque<SharedRecord> m_records;
    CaptureState m_state = CaptureState::Stopped;
    std::atomic<bool> m_started{false};
    uint64_t m_run = 0;
    bool m_shutdown = false;
    Counters m_counters;
    // Its kernelDropped is set only at a STOP; while started it follows
    // the kernel's count, less m_kernelBase.
    CaptureStats m_sinceStart;
    uint64_t m_kernelBase = 0;  // the kernel's count at the START
};

}  // namespace kestrine
