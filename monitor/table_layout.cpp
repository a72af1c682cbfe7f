/*
 * Gives five tables their columns and the two statistics tables their fixed rows. Constant arrays
 * hold the titles, alignments and widths, and SetUpTables inserts the columns from them first,
 * then the labelled rows, and last sets the colours and item data of those rows. Nothing here
 * looks for columns or rows already present, so it is meant to run once on each set of tables.
 */
#include "monitor/table_layout.h"

#include "monitor/statistics_table.h"

namespace kestrine {
namespace {

struct Column {
    const char* title;
    int align;
    int width;
};

constexpr Column kReportColumns[] = {
    {"Sender CNAME (SSRC)", LVCFMT_LEFT, 130}, {"Receiver CNAME (SSRC)", LVCFMT_LEFT, 130},
    {"Fraction", LVCFMT_RIGHT, 55},           {"Total lost", LVCFMT_RIGHT, 60},
    {"Jitter", LVCFMT_RIGHT, 40},
};
constexpr Column kSdesColumns[] = {
    {"SSRC", LVCFMT_LEFT, 60},   {"CNAME", LVCFMT_LEFT, 100},   {"Name", LVCFMT_LEFT, 80},
    {"E-Mail", LVCFMT_LEFT, 80}, {"Phone", LVCFMT_LEFT, 80},    {"Location", LVCFMT_LEFT, 80},
    {"Tool", LVCFMT_LEFT, 80},   {"Note", LVCFMT_LEFT, 80},
};
constexpr Column kDirectionColumns[] = {
    {"", LVCFMT_LEFT, 56},
    {"Packets Sent", LVCFMT_RIGHT, 74},
    {"Bytes Sent", LVCFMT_RIGHT, 67},
    {"Packets Received", LVCFMT_RIGHT, 96},
    {"Bytes Received", LVCFMT_RIGHT, 86},
};
constexpr Column kTotalsColumns[] = {
    {"", LVCFMT_LEFT, 80},
    {"Packets Sent and Received", LVCFMT_RIGHT, 145},
    {"Bytes Sent and Received", LVCFMT_RIGHT, 140},
};
// Label, packets, bytes, packets, bytes.
constexpr Colour kStatisticsColours[] = {kLabelColour, kPacketsColour, kBytesColour, kPacketsColour, kBytesColour};

template <size_t N>
void InsertColumns(RowModel& table, const Column (&columns)[N]) {
    // N is deduced from the array, so the loop follows the list when a column is added; the index
    // in the array becomes the column's position.
    for (size_t i = 0; i < N; ++i) table.InsertColumn(int(i), columns[i].title, columns[i].align, columns[i].width);
}

void InsertLabelRows(RowModel& table) {
    for (int i = 0; i < kStatisticsRows; ++i) table.InsertRow(i, kStatisticsLabels[i]);
    table.SetGridLines(true);
}

void ColourRow(RowModel& table, int row, int columns) {
    // `columns` may not exceed the five entries of kStatisticsColours. The totals table passes 3
    // and so gets the label, packets and bytes colours.
    for (int c = 0; c < columns; ++c) table.SetCellBackground(row, c, kStatisticsColours[c], true);
    // The item data stays with the row, so the row can still be identified after a sort has moved
    // it.
    table.SetRowData(row, uint32_t(row));
}

}  // namespace

void SetUpTables(const MonitorTables& t) {
    InsertColumns(t.sent, kReportColumns);
    InsertColumns(t.received, kReportColumns);
    InsertColumns(t.sdes, kSdesColumns);
    InsertColumns(t.direction, kDirectionColumns);
    InsertColumns(t.totals, kTotalsColumns);
    InsertLabelRows(t.totals);
    InsertLabelRows(t.direction);
    for (int i = 0; i < kStatisticsRows; ++i) {
        ColourRow(t.direction, i, 5);
        ColourRow(t.totals, i, 3);
    }
}

}  // namespace kestrine
