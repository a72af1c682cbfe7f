// SPDX-License-Identifier: Apache-2.0
#include "monitor/tables/table_layout.h"

#include "monitor/tables/statistics_texts.h"

namespace kestrine {
namespace {

// The titles are string literals, so the pointers that ColumnTitle returns stay valid for the
// whole run.
struct Column {
    const char* title;
    Align align;
    int width;
};

// The entries must stand in the order of ReportColumn, since ColumnTitle indexes this array by the
// enum value; the other three lists are tied to their enums in the same way.
constexpr Column kReportColumns[] = {
    {"Sender CNAME (SSRC)", Align::Left, 130},
    {"Receiver CNAME (SSRC)", Align::Left, 130},
    {"Fraction", Align::Right, 55},
    {"Total lost", Align::Right, 60},
    {"Jitter", Align::Right, 40},
};
constexpr Column kSdesColumns[] = {
    {"SSRC", Align::Left, 60},  {"CNAME", Align::Left, 100},   {"Name", Align::Left, 80}, {"E-Mail", Align::Left, 80},
    {"Phone", Align::Left, 80}, {"Location", Align::Left, 80}, {"Tool", Align::Left, 80}, {"Note", Align::Left, 80},
};
// The first column holds the row labels and has an empty title, so ColumnTitle returns "" for
// DirectionColumn::Label.
constexpr Column kDirectionColumns[] = {
    {"", Align::Left, 56},
    {"Packets Sent", Align::Right, 74},
    {"Bytes Sent", Align::Right, 67},
    {"Packets Received", Align::Right, 96},
    {"Bytes Received", Align::Right, 86},
};
constexpr Column kTotalsColumns[] = {
    {"", Align::Left, 80},
    {"Packets Sent and Received", Align::Right, 145},
    {"Bytes Sent and Received", Align::Right, 140},
};
// Label, packets, bytes, packets, bytes.
constexpr Colour kStatisticsColours[size_t(DirectionColumn::Count)] = {kLabelColour, kPacketsColour, kBytesColour,
                                                                       kPacketsColour, kBytesColour};
// The totals table colours its columns as the direction table's first three.
static_assert(int(TotalsColumn::Packets) == int(DirectionColumn::PacketsSent) &&
              int(TotalsColumn::Bytes) == int(DirectionColumn::BytesSent));

// One column description per column of `ColumnEnum`, in its order.
template <class ColumnEnum, size_t N>
void InsertColumns(RowModel& table, const Column (&columns)[N]) {
    // Stops the build when a list and its enum differ in length, for example four descriptions for
    // the five columns of DirectionColumn. Two entries swapped within a list would still compile
    // and show titles over the wrong values.
    static_assert(N == size_t(ColumnEnum::Count));
    for (size_t i = 0; i < N; ++i) table.InsertColumn(int(i), columns[i].title, columns[i].align, columns[i].width);
}

void InsertLabelRows(RowModel& table) {
    // Row i gets the label of kind i. ColourRow depends on this, as it uses the same number for
    // the row and its item data.
    for (int i = 0; i < kStatisticsRows; ++i) table.InsertRow(i, kStatisticsLabels[i]);
    table.SetGridLines(true);
}

template <class ColumnEnum>
void ColourRow(RowModel& table, int row) {
    // The number of columns comes from the enum: five for the direction table and three for the
    // totals table, which thus uses only the first three colours.
    for (int c = 0; c < int(ColumnEnum::Count); ++c) table.SetCellBackground(row, c, kStatisticsColours[c], true);
    // StatisticsTable::WriteRows searches for this value; a row without its own number would not
    // receive its figures.
    table.SetRowData(row, uint32_t(row));
}

}  // namespace

// `column` must be a real column: Count would index one past the end of the array. This holds for
// all four overloads.
const char* ColumnTitle(ReportColumn column) { return kReportColumns[size_t(column)].title; }
const char* ColumnTitle(SdesColumn column) { return kSdesColumns[size_t(column)].title; }
const char* ColumnTitle(DirectionColumn column) { return kDirectionColumns[size_t(column)].title; }
const char* ColumnTitle(TotalsColumn column) { return kTotalsColumns[size_t(column)].title; }

void SetUpTables(const MonitorTables& t) {
    InsertColumns<ReportColumn>(t.sent, kReportColumns);
    InsertColumns<ReportColumn>(t.received, kReportColumns);
    InsertColumns<SdesColumn>(t.sdes, kSdesColumns);
    InsertColumns<DirectionColumn>(t.direction, kDirectionColumns);
    InsertColumns<TotalsColumn>(t.totals, kTotalsColumns);
    InsertLabelRows(t.totals);
    InsertLabelRows(t.direction);
    // Must run after the label rows are inserted and before any sort, while row i is still the row
    // of kind i.
    for (int i = 0; i < kStatisticsRows; ++i) {
        ColourRow<DirectionColumn>(t.direction, i);
        ColourRow<TotalsColumn>(t.totals, i);
    }
}

}  // namespace kestrine
