// SPDX-License-Identifier: Apache-2.0
#include "driver/client_queues.h"

#include <algorithm>

namespace kestrine {

// Keeps one record queue per client place and shares each captured record among them. There is
// always at least one place, even when zero are asked for. Take and Give track who holds a place,
// whereas Offer ignores that and goes by each queue's own state.
ClientQueues::ClientQueues(size_t places, size_t capacity, const std::atomic<uint64_t>* kernelDrops)
    : m_taken(std::max<size_t>(places, 1), false) {
    for (size_t i = 0; i < m_taken.size(); ++i)
        m_queues.push_back(std::make_unique<RecordQueue>(capacity, kernelDrops));
}

std::optional<size_t> ClientQueues::Take() {
    const auto free = std::find(m_taken.begin(), m_taken.end(), false);
    if (free == m_taken.end()) return std::nullopt;
    *free = true;
    ++m_takenCount;
    return size_t(free - m_taken.begin());
}

void ClientQueues::Give(size_t place) {
    // An unknown or already free place is ignored, so that giving one back twice cannot take
    // m_takenCount below zero.
    if (place >= m_taken.size() || !m_taken[place]) return;
    m_queues[place]->Release();
    m_taken[place] = false;
    --m_takenCount;
}

void ClientQueues::Offer(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload,
                         const FlowInfo& flow) {
    // With no queue started, no record is built and the flow gets no id.
    const bool anyStarted = std::any_of(m_queues.begin(), m_queues.end(), [](const auto& q) { return q->started(); });
    if (!anyStarted) return;
    const SharedRecord record = SharedRecord::Make(direction, length, timeUs, payload, m_flows.IdOf(flow));
    for (auto& queue : m_queues) queue->TryPush(record);
}

void ClientQueues::Shutdown() {
    m_shutdown = true;
    for (auto& queue : m_queues) queue->Shutdown();
}

RecordQueue::Counters ClientQueues::Totals() const {
    RecordQueue::Counters totals;
    for (const auto& queue : m_queues) {
        // Queues are read in turn, so the sums are not one instant's snapshot.
        const RecordQueue::Counters c = queue->counters();
        totals.queued += c.queued;
        totals.dropped += c.dropped;
        totals.served += c.served;
        totals.depth += c.depth;
    }
    return totals;
}

}  // namespace kestrine
