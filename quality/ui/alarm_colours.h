// SPDX-License-Identifier: Apache-2.0
#pragma once
// The colours of the quality alarms, shared by the quality table (a row takes
// the colour of its worst raised alarm) and the event log (an alarm raised
// takes its own). Light tints under dark text, so a row reads the same on a
// light or a dark desktop palette.

#include <QColor>

#include <cstdint>
#include <optional>

#include "quality/quality_events.h"

namespace kestrine {

// Loss is the worst, since media is gone; then jitter, which a receiver's
// buffer may still absorb; then the round trip, which only delays.
std::optional<AlarmKind> WorstAlarm(uint8_t raised);

QColor AlarmBackground(AlarmKind kind);
// The text over an alarm's background.
QColor AlarmForeground();

}  // namespace kestrine
