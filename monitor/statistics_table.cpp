#include "statistics_table.h"

#include "number_text.h"

namespace kestrine {

const char* const kStatisticsLabels[kStatisticsRows] = {"RTP", "RTCP", "Bad RTCP", "SR", "RR", "SDES", "BYE"};

namespace {

using Field = int32_t TrafficCounters::*;

struct RowFields {
    Field sentPackets;
    Field sentBytes;
    Field receivedPackets;
    Field receivedBytes;
};

using C = TrafficCounters;
constexpr RowFields kRowFields[kStatisticsRows] = {
    {&C::sentRtpPackets, &C::sentRtpOctets, &C::receivedRtpPackets, &C::receivedRtpOctets},
    {&C::sentRtcpPackets, &C::sentRtcpBytes, &C::receivedRtcpPackets, &C::receivedRtcpBytes},
    {&C::sentBadRtcpPackets, &C::sentBadRtcpBytes, &C::receivedBadRtcpPackets, &C::receivedBadRtcpBytes},
    {&C::sentSrPackets, &C::sentSrBytes, &C::receivedSrPackets, &C::receivedSrBytes},
    {&C::sentRrPackets, &C::sentRrBytes, &C::receivedRrPackets, &C::receivedRrBytes},
    {&C::sentSdesPackets, &C::sentSdesBytes, &C::receivedSdesPackets, &C::receivedSdesBytes},
    {&C::sentByePackets, &C::sentByeBytes, &C::receivedByePackets, &C::receivedByeBytes},
};

void SetText(std::string& text, int32_t value) { text.assign(DecimalText(value).view()); }

}  // namespace

void StatisticsTable::ResetTexts() {
    for (auto& text : m_statText) text.assign(1, '0');
}

void StatisticsTable::FormatTexts(const TrafficCounters& c) {
    std::string* direction = m_statText.data();
    std::string* totals = direction + kStatisticsRows * kDirectionValueCells;
    for (int r = 0; r < kStatisticsRows; ++r) {
        const RowFields& f = kRowFields[r];
        SetText(direction[r * kDirectionValueCells + 0], c.*f.sentPackets);
        SetText(direction[r * kDirectionValueCells + 1], c.*f.sentBytes);
        SetText(direction[r * kDirectionValueCells + 2], c.*f.receivedPackets);
        SetText(direction[r * kDirectionValueCells + 3], c.*f.receivedBytes);
        SetText(totals[r * kTotalsValueCells + 0], WrappingSum(c.*f.sentPackets, uint32_t(c.*f.receivedPackets)));
        SetText(totals[r * kTotalsValueCells + 1], WrappingSum(c.*f.sentBytes, uint32_t(c.*f.receivedBytes)));
    }
}

void StatisticsTable::WriteRows(RowModel& table, const std::string* texts, int cellsPerRow) {
    for (int label = 0; label < kStatisticsRows; ++label) {
        int row = 0;
        const int n = table.CountRows(ROW_ALL);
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
