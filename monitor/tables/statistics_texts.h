// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two statistics tables: per packet kind, packets and bytes sent and
// received apart (the direction table) and added together (the totals table).
// Every cycle all 42 value texts are formatted anew and written, each row
// found by its item data (0 "RTP" to 6 "BYE") wherever a sort has put it.

#include <array>
#include <string>

#include "listctrl/row_model.h"
#include "monitor/tables/table_layout.h"
#include "monitor/traffic_counters.h"

namespace kestrine {

constexpr int kStatisticsRows = 7;
// A row's value cells: every column after its label.
constexpr int kDirectionValueCells = int(DirectionColumn::Count) - 1;
constexpr int kTotalsValueCells = int(TotalsColumn::Count) - 1;
constexpr int kStatisticsTexts = kStatisticsRows * (kDirectionValueCells + kTotalsValueCells);  // 42

extern const char* const kStatisticsLabels[kStatisticsRows];

// The cells of a row of the direction table (its label, then packets and
// bytes sent, packets and bytes received) and of the totals table (its label,
// packets, bytes), for the traffic of one kind. The value cells stay empty
// until the first poll cycle has written them (`written` false).
using DirectionTexts = std::array<std::string, size_t(DirectionColumn::Count)>;
using TotalsTexts = std::array<std::string, size_t(TotalsColumn::Count)>;
void FormatDirectionTexts(const TrafficCounters& counters, TrafficKind kind, bool written, DirectionTexts& out);
void FormatTotalsTexts(const TrafficCounters& counters, TrafficKind kind, bool written, TotalsTexts& out);

class StatisticsTable {
public:
    StatisticsTable(RowModel& direction, RowModel& totals) : m_direction(direction), m_totals(totals) {}

    // Every text "0"; writes no cell.
    void ResetTexts();
    // Formats every text from the counters and writes it into its cell.
    void Refresh(const TrafficCounters& counters);

    // Texts of the direction table first (row by row, four cells each),
    // then of the totals table (two cells each).
    const std::array<std::string, kStatisticsTexts>& texts() const { return m_statText; }

private:
    void FormatTexts(const TrafficCounters& counters);
    static void WriteRows(RowModel& table, const std::string* texts, int cellsPerRow);

    RowModel& m_direction;
    RowModel& m_totals;
    std::array<std::string, kStatisticsTexts> m_statText;
};

}  // namespace kestrine
