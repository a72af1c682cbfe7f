// SPDX-License-Identifier: Apache-2.0
#include "driver/service_flows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/byte_reader.h"

namespace kestrine {



// Gives each flow an id and keeps two maps in step under one mutex: m_ids from key to id for
// naming, m_flows from id to details for Answer. m_datagrams counts calls and serves as the clock
// that tells which flows were seen least lately.
uint32_t ServiceFlows::IdOf(const FlowInfo& flow) {
    const FlowKey key = KeyOfFlow(flow);
    const std::lock_guard lock(m_mutex);
    ++m_datagrams;
    if (const auto it = m_ids.find(key); it != m_ids.end()) {
        it->second.seen = m_datagrams;
        return it->second.id;
    }
    if (m_ids.size() >= kLimit) MakeRoom();
    const uint32_t id = m_nextId++;
    if (m_nextId == 0) m_nextId = 1;  // 0 stands for unknown
    m_ids.emplace(key, Entry{id, m_datagrams});
    FlowInfo named = flow;
    named.id = id;
    m_flows.emplace(id, std::move(named));
    return id;
}

// The half seen least lately go.
void ServiceFlows::MakeRoom() {
    std::vector<uint64_t> seen;
    seen.reserve(m_ids.size());
    for (const auto& [key, entry] : m_ids) seen.push_back(entry.seen);
    // No two entries share a seen value, so with 65536 flows the element at index 32768 has 32768
    // below it, and exactly those go.
    const auto middle = seen.begin() + seen.size() / 2;
    std::nth_element(seen.begin(), middle, seen.end());
    const uint64_t keepFrom = *middle;
    boost::unordered::erase_if(m_ids, [&](const auto& item) {
        if (item.second.seen >= keepFrom) return false;
        // Both maps must lose the flow together, or m_flows would grow past the limit.
        m_flows.erase(item.second.id);
        return true;
    });
}

bool ServiceFlows::Answer(std::span<const uint8_t> ids, std::span<uint8_t> out, size_t& bytes) const {
    bytes = 0;
    if (ids.size() % 4 != 0 || ids.size() / 4 > kMaxFlowsAsked || out.size() < ids.size() / 4 * kFlowEntrySize)
        return false;
    ByteReader r(ids);
    const std::lock_guard lock(m_mutex);
    for (uint32_t id = 0; r.ReadU32LE(id);) {
        const auto it = m_flows.find(id);
        // Unknown ids are skipped without a gap, so the reply can hold fewer entries than were
        // asked for.
        if (it == m_flows.end()) continue;
        EncodeFlowEntry(it->second, std::span<uint8_t, kFlowEntrySize>(out.data() + bytes, kFlowEntrySize));
        bytes += kFlowEntrySize;
    }
    return true;
}

}  // namespace kestrine
