// SPDX-License-Identifier: Apache-2.0
#pragma once
// The columns of the five tables, and the seven labelled, coloured rows of
// both statistics tables. Shared by the monitor window and the replay tool,
// so that both show the same tables.

#include "listctrl/row_model.h"

namespace kestrine {

struct MonitorTables;  // monitor_core.h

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

void SetUpTables(const MonitorTables& tables);

}  // namespace kestrine
