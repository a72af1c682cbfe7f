#include "driver/record_queue.h"

#include <algorithm>

namespace kestrine {

RecordQueue::RecordQueue(size_t capacity)
    : m_capacity(std::max<size_t>(capacity, 1)),
      m_chunks((m_capacity + kChunkSlots - 1) / kChunkSlots) {}

RecordQueue::Slot& RecordQueue::SlotAt(size_t index) {
    auto& chunk = m_chunks[index / kChunkSlots];
    if (!chunk) chunk = std::make_unique<Slot[]>(kChunkSlots);
    return chunk[index % kChunkSlots];
}

void RecordQueue::Start() {
    std::lock_guard lock(m_mutex);
    m_state = CaptureState::Running;
    ++m_run;
    m_changed.notify_all();
}

void RecordQueue::Pause() {
    std::lock_guard lock(m_mutex);
    m_state = CaptureState::Paused;
    m_changed.notify_all();
}

void RecordQueue::Stop() {
    std::lock_guard lock(m_mutex);
    m_state = CaptureState::Stopped;
    m_head = 0;
    m_count = 0;
    for (auto& chunk : m_chunks) chunk.reset();
    m_changed.notify_all();
}

void RecordQueue::Shutdown() {
    std::lock_guard lock(m_mutex);
    m_shutdown = true;
    m_changed.notify_all();
}

size_t RecordQueue::Pop(RecordBuffer& out) {
    std::lock_guard lock(m_mutex);
    if (m_count == 0) return 0;
    const Slot& slot = SlotAt(m_head);
    std::copy_n(slot.bytes.begin(), slot.size, out.begin());
    const size_t size = slot.size;
    m_head = (m_head + 1) % m_capacity;
    PoppedLocked(1);
    return size;
}

void RecordQueue::PoppedLocked(size_t records) {
    if (records == 0) return;
    m_count -= records;
    m_counters.served += records;
    // An empty queue starts again at slot 0. Going round the whole ring instead
    // would touch every chunk in turn, and memory would follow the capacity
    // rather than the deepest backlog.
    if (m_count == 0) m_head = 0;
    m_changed.notify_all();  // room for a waiting replay
}

size_t RecordQueue::SlotsInMemory() const {
    std::lock_guard lock(m_mutex);
    size_t chunks = 0;
    for (const auto& chunk : m_chunks) chunks += chunk ? 1 : 0;
    return chunks * kChunkSlots;
}

size_t RecordQueue::PopBatch(std::span<uint8_t> out) {
    std::lock_guard lock(m_mutex);
    size_t used = 0;
    size_t taken = 0;
    for (size_t at = m_head; taken < m_count; at = (at + 1) % m_capacity, ++taken) {
        const Slot& slot = SlotAt(at);
        if (!AppendBatchRecord(std::span<const uint8_t>(slot.bytes.data(), slot.size), out, used)) break;
    }
    m_head = (m_head + taken) % m_capacity;
    PoppedLocked(taken);
    return used;
}

void RecordQueue::PushLocked(uint8_t direction, uint32_t length, uint64_t timeUs,
                             std::span<const uint8_t> payload) {
    Slot& slot = SlotAt((m_head + m_count) % m_capacity);
    slot.size = uint16_t(EncodeCapturedPacket(direction, length, timeUs, payload, slot.bytes));
    ++m_count;
    ++m_counters.queued;
}

RecordQueue::Offer RecordQueue::TryPush(uint8_t direction, uint32_t length, uint64_t timeUs,
                                        std::span<const uint8_t> payload) {
    std::lock_guard lock(m_mutex);
    if (m_state != CaptureState::Running) return Offer::NotRunning;
    if (m_count == m_capacity) {
        ++m_counters.dropped;
        return Offer::Dropped;
    }
    PushLocked(direction, length, timeUs, payload);
    return Offer::Queued;
}

RecordQueue::Offer RecordQueue::PushWaiting(uint64_t run, uint8_t direction, uint32_t length, uint64_t timeUs,
                                            std::span<const uint8_t> payload) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !InRunLocked(run) || m_count < m_capacity; });
    if (!InRunLocked(run)) return Offer::Abandoned;
    PushLocked(direction, length, timeUs, payload);
    return Offer::Queued;
}

uint64_t RecordQueue::WaitForRun() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_shutdown || m_state == CaptureState::Running; });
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
    c.depth = m_count;
    return c;
}

}  // namespace kestrine
