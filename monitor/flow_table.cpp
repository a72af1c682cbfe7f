// SPDX-License-Identifier: Apache-2.0
#include "monitor/flow_table.h"

#include <algorithm>

namespace kestrine {

// Keeps flow descriptions by id and collects the ids still to be asked about. An id that Named
// does not find goes into m_asked and, if new there, into m_unasked; TakeUnasked hands that list
// over and empties it, and Add stores the answers. Each entry carries the cycle it was last named
// in, which MakeRoom uses to choose what goes.
void FlowTable::Named(uint32_t id, uint64_t cycle) {
    m_cycle = cycle;
    if (const auto it = m_flows.find(id); it != m_flows.end()) {
        it->second.namedCycle = cycle;
        return;
    }
    if (m_asked.size() >= 2 * kLimit) m_asked.clear();  // bounded: an id may then be asked about again
    if (m_asked.insert(id).second) m_unasked.push_back(id);
}

void FlowTable::Add(const FlowInfo& flow) {
    if (flow.id == 0) return;
    if (m_flows.size() >= kLimit && !m_flows.contains(flow.id)) MakeRoom();
    // A new or replaced entry counts as named in the latest cycle Named saw, so a fresh answer is
    // not first to go.
    m_flows[flow.id] = Entry{flow, m_cycle};
    m_asked.insert(flow.id);
}

// The half of the flows named least lately go.
void FlowTable::MakeRoom() {
    std::vector<uint64_t> cycles;
    cycles.reserve(m_flows.size());
    for (const auto& [id, entry] : m_flows) cycles.push_back(entry.namedCycle);
    const auto middle = cycles.begin() + cycles.size() / 2;
    std::nth_element(cycles.begin(), middle, cycles.end());
    const uint64_t keepFrom = *middle;
    // With cycles 3, 3, 5, 9 the middle is 5 and both 3s go. With 3, 3, 3, 9 it is 3 and nothing
    // is below it.
    boost::unordered::erase_if(m_flows, [keepFrom](const auto& entry) { return entry.second.namedCycle < keepFrom; });
    if (m_flows.size() >= kLimit) m_flows.clear();  // all named alike
}

const FlowInfo* FlowTable::Find(uint32_t id) const {
    const auto it = m_flows.find(id);
    return it == m_flows.end() ? nullptr : &it->second.info;
}

std::string FlowTable::RemoteOf(uint32_t id) const {
    const FlowInfo* flow = id != 0 ? Find(id) : nullptr;
    return flow ? RemoteText(*flow) : std::string();
}

std::vector<uint32_t> FlowTable::TakeUnasked() {
    std::vector<uint32_t> ids;
    ids.swap(m_unasked);
    return ids;
}

void FlowTable::Clear() {
    m_flows.clear();
    m_asked.clear();
    m_unasked.clear();
}

}  // namespace kestrine
