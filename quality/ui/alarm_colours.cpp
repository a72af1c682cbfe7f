// SPDX-License-Identifier: Apache-2.0
#include "quality/ui/alarm_colours.h"

namespace kestrine {

// Picks the worst alarm from a stream's raised bits, none for 0, and gives the colours to draw it
// in.
std::optional<AlarmKind> WorstAlarm(uint8_t raised) {
    // Worst first: with jitter and round trip both raised, jitter is returned.
    for (const AlarmKind kind : {AlarmKind::Loss, AlarmKind::Jitter, AlarmKind::Rtt})
        if ((raised >> int(kind)) & 1) return kind;
    return std::nullopt;
}

QColor AlarmBackground(AlarmKind kind) {
    switch (kind) {
        case AlarmKind::Loss:
            return QColor(255, 196, 196);
        case AlarmKind::Jitter:
            return QColor(255, 222, 170);
        case AlarmKind::Rtt:
            return QColor(250, 242, 160);
    }
    return {};
}

QColor AlarmForeground() { return QColor(0, 0, 0); }

}  // namespace kestrine
