// SPDX-License-Identifier: Apache-2.0
#pragma once
// The monitor's work without any widget: the five tables' contents, the SDES
// records, the traffic counters and their texts, the dump text, and the poll
// cycle that feeds them from a capture device. The Qt view and the replay tool
// both drive one MonitorCore over the row models of their tables.

#include <cstdint>
#include <functional>
#include <memory>

#include "capture/captured_packet.h"
#include "capture/capture_device.h"
#include "listctrl/row_model.h"

namespace kestrine {

class DumpText;  // dump/dump_text.h
class MonitorCoreImpl;
class StreamQuality;     // quality/stream_quality.h
struct CSdesRecord;      // sdes_table.h
struct TrafficCounters;  // traffic_counters.h

// The period of the poll cycle.
constexpr int kPollIntervalMs = 500;

// The row models of the five tables; the caller owns them. The rows of the
// Sent, Received and SDES tables may be moved (sorted) by anyone, but only the
// core inserts, deletes or writes them: it keeps an index of them.
struct MonitorTables {
    RowModel& sent;       // report blocks from RTCP the host sent
    RowModel& received;   // report blocks from RTCP the host received
    RowModel& sdes;       // one row per SSRC with its SDES texts
    RowModel& direction;  // statistics, sent and received apart
    RowModel& totals;     // statistics, sent and received added
};

class MonitorCore {
public:
    explicit MonitorCore(MonitorTables tables);
    ~MonitorCore();
    MonitorCore(const MonitorCore&) = delete;
    MonitorCore& operator=(const MonitorCore&) = delete;

    // Columns of all five tables, the seven labelled rows of both statistics
    // tables with their item data, grid lines and colours. Once per table set.
    void SetUpTables();
    // Every counter 0 and every statistics text "0"; writes no cell.
    void ResetStatistics();
    // Drops the SDES records, the rows of the Sent, Received and SDES tables
    // and the quality figures with their events. The statistics, and what
    // they remember of each sender, stay.
    void ClearCapturedData();

    // One poll cycle: age the live tables, drain `device` (calling onIoError once
    // on a failed read, which ends the drain), then refresh the statistics cells.
    // A cycle run from inside onIoError (a modal box's event loop) is safe; it
    // will call onIoError again if the device still fails.
    void RunPollCycle(ICaptureDevice& device, const std::function<void()>& onIoError);

    // The pieces of a cycle, for callers that feed records themselves. Each
    // AgeTables begins a new cycle.
    void AgeTables();
    void HandleRecord(const CapturedPacket& record);  // count, then walk if length > 4
    // Fetches into the caches, without waiting, the rows that HandleRecord
    // will touch for `record`, `distance` records (1 to kLookaheadSteps, in
    // record_lookahead.h) before its turn. Changes nothing.
    void Prefetch(const CapturedPacket& record, size_t distance);
    void RefreshStatistics();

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

    // For the view's own use and for tests.
    const TrafficCounters& counters() const;
    const CSdesRecord* FindSdesRecord(uint32_t ssrc) const;  // null when the SSRC has none
    size_t SdesRecordCount() const;
    size_t SenderTotalsCount() const;  // senders whose counts are remembered

private:
    std::unique_ptr<MonitorCoreImpl> m_impl;
};

}  // namespace kestrine
