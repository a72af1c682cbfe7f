#pragma once
// The records waiting for the client, and the capture state that the client's
// requests set. This is the only state that the capture thread and the serving
// thread share.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "capture/captured_packet.h"

namespace kestrine {

enum class CaptureState : uint8_t { Stopped, Running, Paused };

class RecordQueue {
public:
    // Half a second of 500,000 records a second, with room for a slow cycle.
    static constexpr size_t kDefaultCapacity = 262144;
    using Clock = std::chrono::steady_clock;

    explicit RecordQueue(size_t capacity = kDefaultCapacity);

    // Requests from the client.
    void Start();  // queue from now on; a replay begins its file again
    void Pause();  // stop queuing, keep what is queued
    void Stop();   // stop queuing, drop what is queued
    // Takes the oldest record into `out`; returns its size, 0 if none. Never waits.
    size_t Pop(RecordBuffer& out);
    // Takes the oldest records that fit `out` as a batch (captured_packet.h),
    // in order; returns the batch's size, 0 if none. Never waits.
    size_t PopBatch(std::span<uint8_t> out);

    // From the capture thread. A record offered while not running is discarded.
    enum class Offer : uint8_t { Queued, NotRunning, Dropped, Abandoned };
    // Drops the record (counting it) when the queue is full.
    Offer TryPush(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload);
    // Waits for room instead; Abandoned when the capture state or its run changed meanwhile.
    Offer PushWaiting(uint64_t run, uint8_t direction, uint32_t length, uint64_t timeUs,
                      std::span<const uint8_t> payload);
    // Waits until the capture runs or the queue shuts down; returns the run number
    // (which changes with every Start), or 0 after Shutdown.
    uint64_t WaitForRun();
    // Sleeps until `deadline`; false as soon as run `run` is no longer the current one.
    bool SleepInRun(uint64_t run, Clock::time_point deadline);
    // Waits until run `run` is over (a Pause, Stop, Start or Shutdown).
    void WaitWhileInRun(uint64_t run);
    bool InRun(uint64_t run) const;
    bool running() const;
    bool shutDown() const;

    void Shutdown();

    struct Counters {
        uint64_t queued = 0;
        uint64_t dropped = 0;
        uint64_t served = 0;
        size_t depth = 0;
    };
    Counters counters() const;
    size_t capacity() const { return m_capacity; }
    // Slots that hold memory now: as many as the deepest backlog needed.
    size_t SlotsInMemory() const;

private:
    struct Slot {
        RecordBuffer bytes;
        uint16_t size;
    };
    // Slots come in chunks allocated on first use, so memory follows the
    // backlog actually reached rather than the capacity.
    static constexpr size_t kChunkSlots = 1024;

    Slot& SlotAt(size_t index);
    bool InRunLocked(uint64_t run) const;
    void PushLocked(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload);
    void PoppedLocked(size_t records);

    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Slot[]>> m_chunks;
    size_t m_head = 0;  // index of the oldest record
    size_t m_count = 0;
    CaptureState m_state = CaptureState::Stopped;
    uint64_t m_run = 0;
    bool m_shutdown = false;
    Counters m_counters;
};

}  // namespace kestrine
