// SPDX-License-Identifier: Apache-2.0
#include "monitor/statistics_table.h"

#include "monitor/number_text.h"

namespace kestrine {

// In the order of TrafficKind, because FormatTexts turns a row number straight into a kind: index
// 3 is both "SR" and TrafficKind::Sr. Reordering one without the other would put figures beside
// the wrong label.
const char* const kStatisticsLabels[kStatisticsRows] = {"RTP", "RTCP", "Bad RTCP", "SR", "RR", "SDES", "BYE"};

namespace {

// The UnsignedText temporary lives until the end of the statement, so its view is still valid
// while the digits are copied.
void SetText(std::string& text, uint64_t value) { text.assign(UnsignedText(value).view()); }

// Both tables have the label first and a value text for each column after it.
static_assert(int(DirectionColumn::Label) == 0 && int(TotalsColumn::Label) == 0);
// PacketsReceived is column 3 and so cell 2. Label would give -1 and must not be passed.
template <class Column>
constexpr int ValueCell(Column column) {
    return int(column) - 1;
}

}  // namespace

void StatisticsTable::ResetTexts() {
    for (auto& text : m_statText) text.assign(1, '0');
}

// One flat array holds both tables: 7 rows of 4 cells take 0 to 27, and the totals start at 28.
// For SR, r is 3, so d starts at 12 and t at 28 + 3 * 2 = 34.
void StatisticsTable::FormatTexts(const TrafficCounters& c) {
    std::string* direction = m_statText.data();
    std::string* totals = direction + kStatisticsRows * kDirectionValueCells;
    for (int r = 0; r < kStatisticsRows; ++r) {
        const auto kind = TrafficKind(r);
        std::string* const d = direction + r * kDirectionValueCells;
        std::string* const t = totals + r * kTotalsValueCells;
        SetText(d[ValueCell(DirectionColumn::PacketsSent)], c.Packets(true, kind));
        SetText(d[ValueCell(DirectionColumn::BytesSent)], c.Bytes(true, kind));
        SetText(d[ValueCell(DirectionColumn::PacketsReceived)], c.Packets(false, kind));
        SetText(d[ValueCell(DirectionColumn::BytesReceived)], c.Bytes(false, kind));
        SetText(t[ValueCell(TotalsColumn::Packets)], c.Packets(true, kind) + c.Packets(false, kind));
        SetText(t[ValueCell(TotalsColumn::Bytes)], c.Bytes(true, kind) + c.Bytes(false, kind));
    }
}

// `texts` is indexed by label, not by where the row now stands, so the figures stay with their
// label after a sort.
void StatisticsTable::WriteRows(RowModel& table, const std::string* texts, int cellsPerRow) {
    for (int label = 0; label < kStatisticsRows; ++label) {
        int row = 0;
        const int n = table.CountRows(RowState::All);
        while (row < n && table.GetRowData(row) != uint32_t(label)) ++row;
        if (row == n) continue;  // a missing row is skipped
        // Cell 0 goes to column 1, which leaves the label column untouched.
        for (int cell = 0; cell < cellsPerRow; ++cell)
            table.SetCellText(row, cell + 1, texts[label * cellsPerRow + cell]);
    }
}

void StatisticsTable::Refresh(const TrafficCounters& counters) {
    FormatTexts(counters);
    WriteRows(m_direction, m_statText.data(), kDirectionValueCells);
    WriteRows(m_totals, m_statText.data() + kStatisticsRows * kDirectionValueCells, kTotalsValueCells);
}

}  // namespace kestrine
