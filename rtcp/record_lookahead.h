// SPDX-License-Identifier: Apache-2.0
#pragma once
// Lookahead for the poll cycle: the SSRCs that a record will make the tables
// look up, read ahead of the record's turn so that the rows they touch can be
// fetched into the caches while earlier records are handled. Tables of tens
// of thousands of rows do not fit the caches, and a report block that waits
// for its index slot, then its row, then the row's texts, one after another,
// spends most of its time waiting.
//
// Only a hint: nothing here changes a table, and a record the scan misreads
// is handled exactly as before, only without its rows fetched early.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine {

struct RecordLookups {
    // A record keeps at most 500 bytes, room for 20 report blocks: every
    // block of a record is looked up ahead.
    static constexpr size_t kMax = 24;
    struct Pair {
        uint32_t first, second;  // as UpdateReportBlockRow receives them
    };
    Pair pairs[kMax];
    uint32_t sdes[kMax];
    uint32_t senders[kMax];  // of the SRs, whose counts the statistics take
    uint8_t pairCount = 0;
    uint8_t sdesCount = 0;
    uint8_t senderCount = 0;
};

// The report-block pairs, the SSRC of each SR and the first SDES chunk's SSRC
// of each SDES packet in a record's data, as far as a quick bounded scan of the packet headers
// finds them (at most kMax of each).
void ScanRecordLookups(std::span<const uint8_t> data, RecordLookups& out);

// How far ahead each step of fetching runs, in records: the index slots
// first, then the rows they name, then the rows' texts.
constexpr size_t kLookaheadSteps = 3;

}  // namespace kestrine
