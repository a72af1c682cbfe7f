// SPDX-License-Identifier: Apache-2.0
#pragma once
// The monitor's work without any widget: the streams of both directions,
// the sources, the traffic counters, the dump text and the quality figures,
// as typed values, and the poll cycle that feeds them from a capture device.
// The window, the replay tool and the exporter each drive one MonitorCore
// and make their own texts from what it holds.

#include <cstdint>
#include <functional>
#include <memory>

#include "capture/captured_packet.h"
#include "capture/capture_device.h"
#include "monitor/source_table.h"
#include "monitor/stream_table.h"
#include "monitor/table_changes.h"
#include "monitor/traffic_counters.h"

namespace kestrine {

class DumpText;   // dump/dump_text.h
class FlowTable;  // monitor/flow_table.h
struct FlowInfo;  // capture/flow_info.h
class MonitorCoreImpl;
class StreamQuality;  // quality/stream_quality.h

// The period of the poll cycle.
constexpr int kPollIntervalMs = 500;

// The tables a window follows row by row.
enum class LiveTable { Sent, Received, Sdes };

class MonitorCore {
public:
    MonitorCore();
    ~MonitorCore();
    MonitorCore(const MonitorCore&) = delete;
    MonitorCore& operator=(const MonitorCore&) = delete;

    // Every counter 0, and what they remember of each sender forgotten.
    void ResetStatistics();
    // Drops the streams, the sources and the quality figures with their
    // events. The statistics, and what they remember of each sender, stay.
    void ClearCapturedData();

    // One poll cycle: age the tables, then drain `device` (calling onIoError
    // once on a failed read, which ends the drain).
    // A cycle run from inside onIoError (a modal box's event loop) is safe; it
    // will call onIoError again if the device still fails.
    void RunPollCycle(ICaptureDevice& device, const std::function<void()>& onIoError);

    // The pieces of a cycle, for callers that feed records themselves. Each
    // AgeTables begins a new cycle.
    void AgeTables();
    void HandleRecord(const CapturedPacket& record);  // count, then walk if length > 4
    // Brings the quality figures up to date with the clock rates the records
    // taught (Streams::SettleFigures): what a cycle's drain ends with, and
    // what a caller feeding records itself does before it reads them.
    void SettleFigures();
    // The flows records name (capture/flow_info.h), for the streams' peers:
    // the poll cycle asks the device for those it does not know; a caller
    // feeding records itself adds them.
    void AddFlow(const FlowInfo& flow);
    const FlowTable& flows() const;

    // The streams of what the host sent (sent) or received, the sources,
    // the counters.
    const StreamTable& streams(bool sent) const;
    const SourceTable& sources() const;
    const TrafficCounters& counters() const;
    // Poll cycles begun; records before the first come in cycle 0.
    uint64_t cycle() const;
    // The notes a follower of a table takes (monitor/table_changes.h).
    ChangeLog& changes(LiveTable table);

    // The most streams each direction keeps, and the most sources, and
    // thereby every other table a packet can grow (kDefaultTableLimit
    // unless set): a spray of forged SSRCs past it pushes out only entries
    // seen once, and what it leaves out is counted here, since the last
    // ClearCapturedData.
    void SetTableLimit(size_t limit);
    struct LeftOut {
        uint64_t streams = 0;
        uint64_t sources = 0;
    };
    LeftOut leftOut() const;

    const DumpText& dumpText() const;
    DumpText& dumpText();

    // The streams' quality figures and the event log, fed by HandleRecord
    // and aged by AgeTables with the report rows. A window redraws them when
    // quality().changeCount() moved.
    const StreamQuality& quality() const;
    // Whether the quality figures are worked out at all (they are by
    // default). A caller that never reads them, as the replay tool printing
    // only the tables, turns them off and saves most of each report block's
    // work; turning them off forgets them, turning them on starts from nothing.
    void KeepQualityFigures(bool keep);
    // Whether the quality figures keep each stream's history of reports for
    // the chart (they do by default); see StreamQuality::KeepHistory.
    void KeepQualityHistory(bool keep);
    // Whether packets are added to the dump text at all (they are by
    // default), for a caller that never shows or prints it; turning it off
    // forgets the blocks, turning it on starts from an empty dump.
    void KeepDump(bool keep);

    // For tests.
    const CSdesRecord* FindSdesRecord(uint32_t ssrc) const;  // null when the SSRC has none
    size_t SdesRecordCount() const;
    size_t SenderTotalsCount() const;  // senders whose counts are remembered

private:
    void AskForFlows(ICaptureDevice& device);

    std::unique_ptr<MonitorCoreImpl> m_impl;
};

}  // namespace kestrine
