// SPDX-License-Identifier: Apache-2.0
#pragma once
// The rows of the five tables, made from a monitor core's typed tables: the
// Sent, Received and SDES tables follow the core's notes of what changed,
// the statistics tables are written from its counters. What the window's
// list controls show, and nothing else: no widget code.
//
// A row is written from its entry as the entry stands when Update runs, and
// the rows of a table appear in the order their entries did, so the tables
// read as if each report had been written into them as it came.

#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "listctrl/row_model.h"
#include "monitor/monitor_core.h"
#include "monitor/tables/statistics_texts.h"
#include "monitor/tables/table_layout.h"
#include "monitor/tables/table_texts.h"

namespace kestrine {

class TableFiller {
public:
    // Follows the core's Sent, Received and SDES tables from now on; both
    // outlive the filler.
    TableFiller(MonitorCore& core, MonitorTables tables);
    ~TableFiller();
    TableFiller(const TableFiller&) = delete;
    TableFiller& operator=(const TableFiller&) = delete;

    // Columns of all five tables, the seven labelled rows of both statistics
    // tables with their item data, grid lines and colours. Once.
    void SetUpTables();
    // Every statistics text "0"; writes no cell.
    void ResetStatistics();
    // Brings the Sent, Received and SDES tables up to the core's.
    void UpdateLiveTables();
    // Formats the 42 statistics texts from the counters and writes them.
    void RefreshStatistics();
    // Both: what the end of a poll cycle shows.
    void Update() {
        UpdateLiveTables();
        RefreshStatistics();
    }

private:
    // The rows of one followed table, by their entry's key.
    struct Followed {
        RowModel& rows;
        boost::unordered_flat_map<uint64_t, RowRecord*> byKey;
        std::vector<RowRecord*> going;  // removed since the last flush
    };
    template <class WriteRow>
    void Apply(LiveTable table, Followed& followed, WriteRow writeRow);
    void WriteStream(RowModel& rows, int row, const Stream& stream);
    void WriteSource(RowModel& rows, int row, const Source& source);

    MonitorCore& m_core;
    MonitorTables m_tables;
    Followed m_sent;
    Followed m_received;
    Followed m_sdes;
    StatisticsTable m_statistics;
    std::vector<ChangeNote> m_notes;
    ReportTexts m_reportTexts;
    SdesTexts m_sdesTexts;
};

}  // namespace kestrine
