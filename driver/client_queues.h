// SPDX-License-Identifier: Apache-2.0
#pragma once
// The places for clients served at once: a queue each, made at start and kept
// for the service's life. A client takes a free place when it connects and
// gives it back, stopped and emptied, when it goes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "driver/record_queue.h"
#include "driver/service_flows.h"

namespace kestrine {

class ClientQueues {
public:
    ClientQueues(size_t places, size_t capacity, const std::atomic<uint64_t>* kernelDrops = nullptr);

    size_t places() const { return m_queues.size(); }
    RecordQueue& at(size_t place) { return *m_queues[place]; }

    // The serving thread's bookkeeping of who holds which place.
    std::optional<size_t> Take();  // none when every place is taken
    void Give(size_t place);
    size_t taken() const { return m_takenCount; }

    // From a live capture: one record, written once, for every client that
    // is started and queued for every one that is running. Its flow is
    // named (flows()) only then.
    void Offer(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload,
               const FlowInfo& flow);
    // The flows of every record, for every client (FLOWS requests).
    ServiceFlows& flows() { return m_flows; }
    const ServiceFlows& flows() const { return m_flows; }

    void Shutdown();
    bool shutDown() const { return m_shutdown.load(); }
    // The queues' counters added up.
    RecordQueue::Counters Totals() const;

private:
    std::vector<std::unique_ptr<RecordQueue>> m_queues;
    std::vector<bool> m_taken;
    size_t m_takenCount = 0;
    std::atomic<bool> m_shutdown{false};
    ServiceFlows m_flows;
};

}  // namespace kestrine
