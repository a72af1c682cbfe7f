#pragma once
// The columns of the five tables, and the seven labelled, coloured rows of
// both statistics tables. Shared by the monitor window and the replay tool,
// so that both show the same tables.

#include "monitor/monitor_core.h"

namespace kestrine {

// Image indexes of the loss grades, in the order the icons are loaded.
constexpr int kLossImageGrey = 0;
constexpr int kLossImageGreen = 1;
constexpr int kLossImageYellow = 2;
constexpr int kLossImageRed = 3;

constexpr Colour kLabelColour = RGB(255, 128, 255);
constexpr Colour kPacketsColour = RGB(165, 255, 198);
constexpr Colour kBytesColour = RGB(255, 255, 198);

void SetUpTables(const MonitorTables& tables);

}  // namespace kestrine
