// SPDX-License-Identifier: Apache-2.0
#pragma once
// The replay tool's [Quality] and [Events] sections: a row per stream with
// its latest report's figures, then the event log, oldest first.

#include <vector>

#include "monitor/flow_table.h"
#include "quality/stream_quality.h"
#include "replay/table_rows.h"

namespace kestrine::replay {

// [Quality] rows: sender SSRC, receiver SSRC, direction, reports, fraction %,
// interval loss %, cumulative lost, jitter ms, RTT ms, est. MOS, NACK
// packets, PLI, FIR, REMB, then NACKed packets, transport-wide loss %,
// transport-wide and RFC 8888 feedback packets, the packets they say arrived
// and did not, malformed ones; by sender SSRC, then receiver SSRC, sent
// first. A stream that has sent only feedback has empty report figures.
// [Events] rows: capture time, event name, details. Unknown figures are
// empty cells; numbers are formatted by printf's rules, and the named values
// are those same numbers.
// The peer, the last column, is the remote end of the stream's latest RTCP
// as `flows` knows it.
void VisitQualitySections(const StreamQuality& quality, const FlowTable& flows, SectionSink& sink);

// The same one piece at a time, for a writer that prints as it goes: each
// section without its rows, and the row of one stream or one event.
TableSection QualityStreamsSection();
TableSection QualityEventsSection();
TableRow StreamRow(const QualityStream& s, const FlowTable& flows);
// [XR] rows, of the streams whose receivers sent extended reports: the latest
// VoIP metrics (rates as percentages, delays in ms, the R factor, MOS-LQ then
// MOS-CQ; 127, unavailable, is an empty cell), statistics summary, and the
// round trip from the receiver's reference time and the DLRR answering it.
TableSection XrSection();
TableRow XrRow(const QualityStream& s);
TableRow EventRow(const QualityEvent& e);

}  // namespace kestrine::replay
