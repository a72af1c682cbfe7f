// SPDX-License-Identifier: Apache-2.0
#pragma once
// The replay tool's [Quality] and [Events] sections: a line per stream with
// its latest report's figures, then the event log, oldest first.

#include <string>

#include "quality/stream_quality.h"

namespace kestrine::replay {

// [Quality] lines: sender SSRC, receiver SSRC, direction, reports, fraction %,
// interval loss %, cumulative lost, jitter ms, RTT ms, est. MOS, NACK, PLI,
// FIR, REMB; by sender SSRC, then receiver SSRC. [Events] lines: capture
// time, event name, details. Unknown figures are empty cells; numbers are
// formatted by printf's rules.
void AppendQualitySections(const StreamQuality& quality, std::string& out);

}  // namespace kestrine::replay
