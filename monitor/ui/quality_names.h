// SPDX-License-Identifier: Apache-2.0
#pragma once
// The quality window's names, from the core's sources: any record handled
// may have named one, and a source forgotten has a name no more.

#include <string_view>

#include "monitor/flow_table.h"
#include "monitor/monitor_core.h"
#include "quality/ui/stream_names.h"

namespace kestrine {

inline StreamNames QualityNames(const MonitorCore& core) {
    return {[&core](uint32_t ssrc) {
                const SharedText& cname = core.sources().Cname(ssrc);
                return cname ? std::string_view(*cname) : std::string_view();
            },
            [&core](uint32_t flow) { return core.flows().RemoteOf(flow); },
            [&core] {
                const TrafficCounters& c = core.counters();
                const uint64_t records = c.Packets(false, TrafficKind::Rtcp) + c.Packets(true, TrafficKind::Rtcp);
                return records ^ uint64_t(core.sources().size()) << 40 ^ uint64_t(core.flows().size()) << 20;
            }};
}

}  // namespace kestrine
