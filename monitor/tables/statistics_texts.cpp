// SPDX-License-Identifier: Apache-2.0
#include "monitor/tables/statistics_texts.h"

#include <algorithm>

#include "monitor/number_text.h"

namespace kestrine {

// Indexed by TrafficKind, so the order must match that enum: index 2 is BadRtcp and reads "Bad
// RTCP". Reordering only one of them would put a label beside another kind's figures.
const char* const kStatisticsLabels[kStatisticsRows] = {"RTP", "RTCP", "Bad RTCP", "SR", "RR", "SDES", "BYE"};

namespace {

// The temporary made by UnsignedText lives until the end of the statement, long enough for assign
// to copy its view into `text`.
void SetText(std::string& text, uint64_t value) { text.assign(UnsignedText(value).view()); }

// Both tables have the label first and a value text for each column after it.
static_assert(int(DirectionColumn::Label) == 0 && int(TotalsColumn::Label) == 0);

}  // namespace

// Sets every cell of `out` on both paths, so a caller can reuse one array for row after row
// without old values showing through.
void FormatDirectionTexts(const TrafficCounters& c, TrafficKind kind, bool written, DirectionTexts& out) {
    out[size_t(DirectionColumn::Label)] = kStatisticsLabels[size_t(kind)];
    if (!written) {
        // Starting at begin() + 1 spares the label, which is shown even before the first cycle.
        std::fill(out.begin() + 1, out.end(), std::string());
        return;
    }
    SetText(out[size_t(DirectionColumn::PacketsSent)], c.Packets(true, kind));
    SetText(out[size_t(DirectionColumn::BytesSent)], c.Bytes(true, kind));
    SetText(out[size_t(DirectionColumn::PacketsReceived)], c.Packets(false, kind));
    SetText(out[size_t(DirectionColumn::BytesReceived)], c.Bytes(false, kind));
}

void FormatTotalsTexts(const TrafficCounters& c, TrafficKind kind, bool written, TotalsTexts& out) {
    out[size_t(TotalsColumn::Label)] = kStatisticsLabels[size_t(kind)];
    if (!written) {
        std::fill(out.begin() + 1, out.end(), std::string());
        return;
    }
    SetText(out[size_t(TotalsColumn::Packets)], c.Packets(true, kind) + c.Packets(false, kind));
    SetText(out[size_t(TotalsColumn::Bytes)], c.Bytes(true, kind) + c.Bytes(false, kind));
}

void StatisticsTable::ResetTexts() {
    for (auto& text : m_statText) text.assign(1, '0');
}

// Fills one flat array: 7 × 4 = 28 direction texts, then 7 × 2 = 14 totals texts. For kind Rr (4),
// packets received land at 4 × 4 + 2 = 18 and total bytes at 28 + 4 × 2 + 1 = 37. Refresh and
// WriteRows repeat this arithmetic, so a change of layout must be made in all three.
void StatisticsTable::FormatTexts(const TrafficCounters& c) {
    std::string* direction = m_statText.data();
    std::string* totals = direction + kStatisticsRows * kDirectionValueCells;
    for (int r = 0; r < kStatisticsRows; ++r) {
        const auto kind = TrafficKind(r);
        std::string* const d = direction + r * kDirectionValueCells;
        std::string* const t = totals + r * kTotalsValueCells;
        // The column number less one, because the label column has no text in the array.
        SetText(d[int(DirectionColumn::PacketsSent) - 1], c.Packets(true, kind));
        SetText(d[int(DirectionColumn::BytesSent) - 1], c.Bytes(true, kind));
        SetText(d[int(DirectionColumn::PacketsReceived) - 1], c.Packets(false, kind));
        SetText(d[int(DirectionColumn::BytesReceived) - 1], c.Bytes(false, kind));
        SetText(t[int(TotalsColumn::Packets) - 1], c.Packets(true, kind) + c.Packets(false, kind));
        SetText(t[int(TotalsColumn::Bytes) - 1], c.Bytes(true, kind) + c.Bytes(false, kind));
    }
}

// Looks for each kind's row by item data, since the row's position may have changed. The label
// cell is left alone: cell 0 of the texts goes to column 1.
void StatisticsTable::WriteRows(RowModel& table, const std::string* texts, int cellsPerRow) {
    for (int label = 0; label < kStatisticsRows; ++label) {
        int row = 0;
        const int n = table.CountRows(RowState::All);
        while (row < n && table.GetRowData(row) != uint32_t(label)) ++row;
        if (row == n) continue;  // a missing row is skipped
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
