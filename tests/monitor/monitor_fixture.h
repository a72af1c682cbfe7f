// SPDX-License-Identifier: Apache-2.0
#pragma once
// The monitor without a window, fed records straight, and what its tests read
// back from the tables.

#include <string>
#include <vector>

#include "monitor/headless_monitor.h"
#include "monitor/report_block_table.h"
#include "listctrl/row_model.h"
#include "tests/support/rtcp_builder.h"
#include "rtcp/rtcp_sdes.h"
#include "monitor/sdes_table.h"
#include "monitor/table_layout.h"

namespace kestrine::test {

struct MonitorFixture : HeadlessMonitor {
    void Feed(uint8_t direction, const Bytes& data, uint32_t length = 0) {
        CapturedPacket record;
        record.direction = direction;
        record.length = length ? length : uint32_t(data.size());
        record.data = data;
        core.HandleRecord(record);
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

// The search the tables could do without their index: read the pair back
// from each row's key texts.
inline int LinearFind(const RowModel& table, uint32_t first, uint32_t second) {
    for (int i = 0; i < table.CountRows(RowState::All); ++i)
        if (KeyTextSsrc(Cell(table, i, ReportColumn::Sender)) == first &&
            KeyTextSsrc(Cell(table, i, ReportColumn::Receiver)) == second)
            return i;
    return -1;
}

inline void FeedChunk(SdesTable& table, const Chunk& chunk, uint64_t cycle = 0) {
    const Bytes bytes = ChunkBytes(chunk);
    SdesChunk parsed;
    size_t next = 0;
    if (ReadSdesChunk(bytes, 0, parsed, next)) table.UpdateChunk(parsed, cycle);
}

}  // namespace kestrine::test
