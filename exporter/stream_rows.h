// SPDX-License-Identifier: Apache-2.0
#pragma once
// The streams of the Sent and Received tables as the exporter reads them: a
// row is one stream (media sender → the receiver that reports on it) and its
// cells are texts, so the figures are read back from them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listctrl/row_model.h"

namespace kestrine {
class StreamQuality;  // quality/stream_quality.h
}

namespace kestrine::exporter {

struct StreamRow {
    bool sent = false;  // from the Sent table, else the Received one
    // Copies, as the rows are read for one moment only (see ReadStreamRow).
    std::string senderCname;
    std::string receiverCname;
    uint32_t senderSsrc = 0;
    uint32_t receiverSsrc = 0;
    int32_t fractionLost = 0;  // 0 to 255
    int32_t cumulativeLost = 0;
    uint32_t jitter = 0;  // RTP timestamp units
    // From the quality figures of the row's latest report, in base units;
    // empty while unknown.
    std::optional<double> jitterSeconds;
    std::optional<double> intervalLossRatio;
    std::optional<double> rttSeconds;
    std::optional<double> mos;
};

struct StreamSelection {
    std::vector<StreamRow> rows;  // the streams exported
    size_t omitted = 0;           // the streams left out by the limit
};

// The CNAME of a key text "CNAME (SSRC)": everything before its last " (".
std::string_view KeyTextCname(std::string_view keyText);

// Reads a row's figures from `record`, the row as RecordForReading gives it:
// a scrape reads every row that way, so that rows no window has shown stay
// unmade, and the exporter's memory does not grow by a record a row at its
// first scrape. False for a row without figures (an SR without report
// blocks), or one whose cells do not read as the core writes them.
bool ReadStreamRow(const RowModel& table, const RowRecord& record, bool sent, StreamRow& out);

// Sets the quality figures of `row` from its stream's, when the stream's
// latest report is the row's: a pair that shows in both tables has its
// figures in the one its latest report came in.
void AddQuality(const StreamQuality& quality, StreamRow& row);

// The streams of the Sent table, then of the Received table, each in row
// order, at most `limit` of them, with their quality figures; the rest are
// counted in `omitted`. The headless tables are never sorted and new rows go
// to the end, so the streams kept are the longest-lived ones and keep their
// series while new ones wait.
void SelectStreams(const RowModel& sent, const RowModel& received, const StreamQuality& quality, size_t limit,
                   StreamSelection& out);

}  // namespace kestrine::exporter
