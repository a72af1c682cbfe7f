// SPDX-License-Identifier: Apache-2.0
#pragma once
// The columns of the five tables, and the seven labelled, coloured rows of
// both statistics tables. Shared by the monitor window and the replay tool,
// so that both show the same tables.

#include "listctrl/row_model.h"

namespace kestrine {

// The row models of the five tables; the caller owns them. Rows may be
// moved (sorted) by anyone, but only a TableFiller inserts, deletes or
// writes those of the Sent, Received and SDES tables.
struct MonitorTables {
    RowModel& sent;       // report blocks from RTCP the host sent
    RowModel& received;   // report blocks from RTCP the host received
    RowModel& sdes;       // one row per SSRC with its SDES texts
    RowModel& direction;  // statistics, sent and received apart
    RowModel& totals;     // statistics, sent and received added
};

// The columns of each table in their order, Count after the last: the Sent
// and Received tables, the SDES table and the two statistics tables, whose
// first column holds the row's label.
enum class ReportColumn { Sender, Receiver, Fraction, TotalLost, Jitter, Count };
enum class SdesColumn { Ssrc, Cname, Name, Email, Phone, Location, Tool, Note, Count };
enum class DirectionColumn { Label, PacketsSent, BytesSent, PacketsReceived, BytesReceived, Count };
enum class TotalsColumn { Label, Packets, Bytes, Count };

// Image indexes of the loss grades, in the order the icons are loaded.
constexpr int kLossImageGrey = 0;
constexpr int kLossImageGreen = 1;
constexpr int kLossImageYellow = 2;
constexpr int kLossImageRed = 3;

constexpr Colour kLabelColour = Rgb(255, 128, 255);
constexpr Colour kPacketsColour = Rgb(165, 255, 198);
constexpr Colour kBytesColour = Rgb(255, 255, 198);

// The title of a column of each table, as the window shows it.
const char* ColumnTitle(ReportColumn column);
const char* ColumnTitle(SdesColumn column);
const char* ColumnTitle(DirectionColumn column);
const char* ColumnTitle(TotalsColumn column);

void SetUpTables(const MonitorTables& tables);

}  // namespace kestrine
