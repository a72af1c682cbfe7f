// SPDX-License-Identifier: Apache-2.0
#pragma once
// The service's ids of the UDP flows it captures (capture/flow_info.h): the
// capture threads name each datagram's flow, the serving thread answers
// IOCTL_CAPTURE_FLOWS from them. Ids are never used twice; at most kLimit
// flows are kept, and past it those seen least lately go (a client that asks
// about one of them is told nothing of it).

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include <boost/unordered/unordered_flat_map.hpp>

#include "capture/flow_info.h"

namespace kestrine {

class ServiceFlows {
public:
    static constexpr size_t kLimit = 65536;

    // The id of the flow (its `id` is ignored), made on its first datagram.
    uint32_t IdOf(const FlowInfo& flow);
    // The reply to a FLOWS request: the entries of the ids in `request` (after
    // its code) that are known, in order, into `out`; returns their bytes.
    // False for a request that is not whole ids, or too many.
    bool Answer(std::span<const uint8_t> ids, std::span<uint8_t> out, size_t& bytes) const;

private:
    struct Entry {
        uint32_t id = 0;
        uint64_t seen = 0;
    };
    void MakeRoom();

    mutable std::mutex m_mutex;
    boost::unordered_flat_map<FlowKey, Entry, FlowKeyHash> m_ids;
    boost::unordered_flat_map<uint32_t, FlowInfo> m_flows;
    uint32_t m_nextId = 1;
    uint64_t m_datagrams = 0;
};

}  // namespace kestrine
