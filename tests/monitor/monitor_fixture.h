// SPDX-License-Identifier: Apache-2.0
#pragma once
// The monitor without a window, fed records straight, and what its tests read
// back from the tables, which show each record as soon as it is handled.

#include <string>
#include <vector>

#include "listctrl/row_model.h"
#include "monitor/tables/headless_monitor.h"
#include "monitor/tables/table_layout.h"
#include "tests/support/rtcp_builder.h"

namespace kestrine::test {

struct MonitorFixture : HeadlessMonitor {
    void Feed(uint8_t direction, const Bytes& data, uint32_t length = 0) {
        CapturedPacket record;
        record.direction = direction;
        record.length = length ? length : uint32_t(data.size());
        record.data = data;
        core.HandleRecord(record);
        Update();
    }
};

inline std::vector<std::string> RowTexts(const RowModel& table, int row) {
    std::vector<std::string> texts;
    for (int c = 0; c < table.ColumnCount(); ++c) texts.push_back(table.GetCellText(row, c));
    return texts;
}

// The text of the cell in `row` and the named column.
template <class Column>
std::string Cell(const RowModel& table, int row, Column column) {
    return table.GetCellText(row, int(column));
}

}  // namespace kestrine::test
