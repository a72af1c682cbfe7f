// SPDX-License-Identifier: Apache-2.0
#pragma once
// The exporter's page in the Prometheus text exposition format (0.0.4): the
// traffic counters, one set of gauges per stream, the service's counts and
// the exporter's own. Made once per poll cycle from the core, on the core's
// thread; scrapes are served a copy of the result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/capture_stats.h"
#include "exporter/stream_rows.h"
#include "monitor/monitor_core.h"

namespace kestrine::exporter {

constexpr size_t kDefaultMaxStreams = 10000;

// What the exporter knows of the capture service after a cycle.
struct ServiceState {
    bool up = false;                    // started, and the cycle's drain met no failure
    std::optional<CaptureStats> stats;  // when the service answered the request
};

class MetricsText {
public:
    explicit MetricsText(size_t maxStreams = kDefaultMaxStreams) : m_maxStreams(maxStreams) {}

    // The whole page for the monitor's tables as they are now. Each call is
    // one cycle: the streams left out by the limit are added to the omitted
    // total (so the counter adds up stream-cycles left out).
    std::string Render(const MonitorCore& monitor, const ServiceState& service);

    uint64_t omittedTotal() const { return m_omittedTotal; }

private:
    size_t m_maxStreams;
    uint64_t m_omittedTotal = 0;
    StreamSelection m_streams;  // reused, as are the buffers below
    std::string m_labels;       // every exported stream's label set, one after another
    std::vector<size_t> m_labelEnds;
    size_t m_lastSize = 0;  // the size of the previous page, to reserve
};

}  // namespace kestrine::exporter
