// SPDX-License-Identifier: Apache-2.0
#include "driver/record_queue.h"

#include <algorithm>

namespace kestrine {

// Hands encoded records from capture threads to the thread serving one client, under one mutex and
// one condition variable. Requests change the state, and a state change or a pop wakes the
// waiters. A replay takes a run number from WaitForRun and passes it to PushWaiting and
// SleepInRun, so that work begun in one run cannot enter the next. Capacity is raised to at least
// 1, since with 0 PushWaiting would never find room.
RecordQueue::RecordQueue(size_t capacity, const std::atomic<uint64_t>* kernelDrops)
    : m_capacity(std::max<size_t>(capacity, 1)), m_kernelDrops(kernelDrops) {}

uint64_t RecordQueue::KernelDrops() const { return m_kernelDrops ? m_kernelDrops->load() : 0; }

// The caller holds m_mutex. Everyone is woken because threads wait on m_changed for different
// things: room, a run starting, a run ending.
void RecordQueue::SetStateLocked(CaptureState state) {
    m_state = state;
    m_started.store(state != CaptureState::Stopped, std::memory_order_relaxed);
    m_changed.notify_all();
}

void RecordQueue::Start() {
    std::lock_guard lock(m_mutex);
    // A START while already running opens a new run too, so waits on the old number end. Records
    // already queued stay.
    ++m_run;
    m_sinceStart = CaptureStats{};
    m_kernelBase = KernelDrops();
    SetStateLocked(CaptureState::Running);
}

void RecordQueue::Pause() {
    std::lock_guard lock(m_mutex);
    SetStateLocked(CaptureState::Paused);
}

void RecordQueue::Stop() {
    std::lock_guard lock(m_mutex);
    StopLocked();
}

void RecordQueue::StopLocked() {
    // Must come before the state changes: the difference is taken once, and a second STOP leaves
    // it alone. With a base of 100 and a kernel count of 130, 30 stays reported however far the
    // kernel counts on.
    if (m_state != CaptureState::Stopped) m_sinceStart.kernelDropped = KernelDrops() - m_kernelBase;
    // Swapped out rather than cleared, so that the memory goes back too.
    std::deque<SharedRecord>().swap(m_records);
    SetStateLocked(CaptureState::Stopped);
}

void RecordQueue::Release() {
    std::lock_guard lock(m_mutex);
    StopLocked();
    // Comes after StopLocked, which may just have written kernelDropped.
    m_sinceStart = CaptureStats{};
}

void RecordQueue::Shutdown() {
    std::lock_guard lock(m_mutex);
    m_shutdown = true;
    m_changed.notify_all();
}

CaptureStats RecordQueue::Stats() const {
    std::lock_guard lock(m_mutex);
    CaptureStats stats = m_sinceStart;
    if (m_state != CaptureState::Stopped) stats.kernelDropped = KernelDrops() - m_kernelBase;
    return stats;
}

size_t RecordQueue::Pop(RecordBuffer& out) {
    std::lock_guard lock(m_mutex);
    if (m_records.empty()) return 0;
    const std::span<const uint8_t> bytes = m_records.front().bytes();
    std::copy(bytes.begin(), bytes.end(), out.begin());
    m_records.pop_front();
    PoppedLocked(1);
    return bytes.size();
}

size_t RecordQueue::PopBatch(std::span<uint8_t> out) {
    std::lock_guard lock(m_mutex);
    size_t used = 0;
    size_t taken = 0;
    while (taken < m_records.size() && AppendBatchRecord(m_records[taken].bytes(), out, used)) ++taken;
    // The first record that does not fit ends the loop, so order is kept and one erase removes the
    // taken prefix.
    m_records.erase(m_records.begin(), m_records.begin() + ptrdiff_t(taken));
    PoppedLocked(taken);
    return used;
}

void RecordQueue::PoppedLocked(size_t records) {
    if (records == 0) return;
    m_counters.served += records;
    m_changed.notify_all();  // room for a waiting replay
}

void RecordQueue::PushLocked(const SharedRecord& record) {
    m_records.push_back(record);
    ++m_counters.queued;
    ++m_sinceStart.captured;
    ++m_sinceStart.queued;
}

RecordQueue::Offer RecordQueue::TryPush(const SharedRecord& record) {
    if (!started()) return Offer::NotRunning;
    std::lock_guard lock(m_mutex);
    // The check without the lock may be out of date, so the state is read again here.
    if (m_state == CaptureState::Paused) ++m_sinceStart.captured;
    if (m_state != CaptureState::Running) return Offer::NotRunning;
    if (m_records.size() >= m_capacity) {
        ++m_counters.dropped;
        ++m_sinceStart.captured;
        ++m_sinceStart.dropped;
        return Offer::Dropped;
    }
    PushLocked(record);
    return Offer::Queued;
}

RecordQueue::Offer RecordQueue::TryPush(uint8_t direction, uint32_t length, uint64_t timeUs,
                                        std::span<const uint8_t> payload, uint32_t flow) {
    if (!started()) return Offer::NotRunning;
    return TryPush(SharedRecord::Make(direction, length, timeUs, payload, flow));
}

RecordQueue::Offer RecordQueue::PushWaiting(uint64_t run, uint8_t direction, uint32_t length, uint64_t timeUs,
                                            std::span<const uint8_t> payload, uint32_t flow) {
    // Encoded before locking, so that the mutex is not held meanwhile.
    const SharedRecord record = SharedRecord::Make(direction, length, timeUs, payload, flow);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !InRunLocked(run) || m_records.size() < m_capacity; });
    // Tested before pushing because a STOP also makes room, which must not let an old run's record
    // in.
    if (!InRunLocked(run)) return Offer::Abandoned;
    PushLocked(record);
    return Offer::Queued;
}

uint64_t RecordQueue::WaitForRun() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_shutdown || m_state == CaptureState::Running; });
    // 0 cannot be a run's number, as Start increments m_run before it sets Running.
    return m_shutdown ? 0 : m_run;
}

bool RecordQueue::SleepInRun(uint64_t run, Clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return !InRunLocked(run); });
    return InRunLocked(run);
}

void RecordQueue::WaitWhileInRun(uint64_t run) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !InRunLocked(run); });
}

bool RecordQueue::shutDown() const {
    std::lock_guard lock(m_mutex);
    return m_shutdown;
}

bool RecordQueue::InRunLocked(uint64_t run) const {
    // The state alone is not enough: after a PAUSE and a START the queue is Running again, but a
    // caller holding run 3 finds 4 and gives up.
    return !m_shutdown && m_state == CaptureState::Running && m_run == run;
}

bool RecordQueue::InRun(uint64_t run) const {
    std::lock_guard lock(m_mutex);
    return InRunLocked(run);
}

bool RecordQueue::running() const {
    std::lock_guard lock(m_mutex);
    return !m_shutdown && m_state == CaptureState::Running;
}

RecordQueue::Counters RecordQueue::counters() const {
    std::lock_guard lock(m_mutex);
    Counters c = m_counters;
    c.depth = m_records.size();
    return c;
}

}  // namespace kestrine
