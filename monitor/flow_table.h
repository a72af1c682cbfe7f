// SPDX-License-Identifier: Apache-2.0
#pragma once
// The UDP flows that records name by id (capture/flow_info.h): what the
// service said of each, for showing a stream's peer. The ids the records
// name that are not known yet are noted, each once, for the poll cycle to
// ask the service about. At most kLimit flows are kept: past it, those
// named least lately go.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "capture/flow_info.h"

namespace kestrine {

class FlowTable {
public:
    static constexpr size_t kLimit = 65536;

    // A record of `cycle` named the flow (never id 0).
    void Named(uint32_t id, uint64_t cycle);
    void Add(const FlowInfo& flow);
    const FlowInfo* Find(uint32_t id) const;
    // The peer of a flow, "" when the flow is not known.
    std::string RemoteOf(uint32_t id) const;
    // The ids named and neither known nor asked for yet, each once.
    std::vector<uint32_t> TakeUnasked();
    size_t size() const { return m_flows.size(); }
    void Clear();

private:
    struct Entry {
        FlowInfo info;
        uint64_t namedCycle = 0;
    };
    void MakeRoom();

    boost::unordered_flat_map<uint32_t, Entry> m_flows;
    boost::unordered_flat_set<uint32_t> m_asked;  // known or not, so each id is asked about once
    std::vector<uint32_t> m_unasked;
    uint64_t m_cycle = 0;
};

}  // namespace kestrine
