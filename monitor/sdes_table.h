// SPDX-License-Identifier: Apache-2.0
#pragma once
// The SDES participant table and the records behind it: for each SSRC that an
// SDES chunk has described, the last text of each item, and one row showing
// them. Rows age out after 601 cycles without a chunk; records stay, so the
// report-block tables keep the CNAME and a later chunk brings the row back
// with everything remembered, until an hour of cycles without a chunk, when
// the record is forgotten too (a long-running monitor must not keep every
// SSRC it ever saw).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/flat_index.h"
#include "monitor/forget_after.h"
#include "listctrl/row_model.h"
#include "rtcp/rtcp_sdes.h"

namespace kestrine {

struct CSdesRecord {
    std::string cname;
    std::string name;
    std::string email;
    std::string phone;
    std::string loc;
    std::string tool;
    std::string note;
    std::string priv;  // kept, never shown
    int32_t age = 0;   // poll cycles since the last chunk for the SSRC, as of FindRecord
};

constexpr int32_t kSdesMaxAge = 600;  // a row older than this goes

class SdesTable {
public:
    explicit SdesTable(RowModel& rows) : m_rows(rows) {}

    // Takes a chunk's items into the SSRC's record (making it if need be),
    // then rewrites the SSRC's row from the record, appending it if it has none.
    // `cycle` is the poll cycle it comes in.
    void UpdateChunk(const SdesChunk& chunk, uint64_t cycle);
    // The aging step of `cycle`: every row's record grows one cycle older;
    // rows whose record was already older than the limit go, their records
    // stay; records whose last chunk came kForgetAfterCycles ago go.
    void Age(uint64_t cycle);
    // Every record and every row.
    void Clear();
    // Fetches, without waiting, what a chunk for the SSRC will read: step 0
    // the index slot, step 1 the record, step 2 its CNAME and its row.
    void Prefetch(uint32_t ssrc, int step) const;

    // The CNAME of an SSRC, empty when no chunk has described it.
    const std::string& Cname(uint32_t ssrc) const;
    // The same text, shared: null for an empty one. A holder keeps the text
    // it was given when the CNAME changes, so texts made from a CNAME can be
    // kept as this until they are read, without a copy each.
    std::shared_ptr<const std::string> SharedCname(uint32_t ssrc) const;
    const CSdesRecord* FindRecord(uint32_t ssrc) const;
    size_t RecordCount() const { return m_records.size(); }
    // Changes whenever Cname() may give another text for some SSRC, so that a
    // caller holding texts made from CNAMEs knows when to make them again.
    uint64_t cnameEpoch() const { return m_cnameEpoch; }
    // Whether Cname(ssrc) still gives the text it gave when cnameEpoch() was
    // `epoch`, given whether that text was empty: true lets a caller keep a
    // text made from it while other SSRCs' CNAMEs change. Reads the index and
    // the record's place in the aging array, not the record.
    bool CnameSameAsAt(uint32_t ssrc, uint64_t epoch, bool wasEmpty) const;
    // Fetches, without waiting, what CnameSameAsAt reads: step 0 the index
    // slot, step 1 the place in the aging array.
    void PrefetchCnameStamp(uint32_t ssrc, int step) const;

private:
    struct Entry {
        RowRecord* row = nullptr;  // its row while it has one; rows move, records don't
        CSdesRecord record;
        uint32_t ssrc = 0;
    };
    // What the aging reads of every record, side by side in one array in step
    // with m_records, so that it does not visit each record's allocation.
    // The age lives here; FindRecord copies it into the record it gives out.
    struct Hot {
        uint64_t lastChunkCycle = 0;
        // cnameEpoch() after the record's CNAME last changed, or when the
        // record was made if it never had one: it has had its CNAME since.
        uint64_t cnameStamp = 0;
        int32_t age = 0;
        bool hasRow = false;
    };

    Entry* FindEntry(uint32_t ssrc) const;
    void Forget(size_t place);

    RowModel& m_rows;
    // The records, which the aging walks instead of looking each row's record
    // up; a record never moves in memory, only its place in this list does.
    std::vector<std::unique_ptr<Entry>> m_records;
    std::vector<Hot> m_hot;
    // Each record's CNAME again, as the text SharedCname hands out (null while
    // empty), in step with m_records: a copy per SSRC, so that the report
    // tables can hold CNAMEs by the hundred thousand without one each. Beside
    // the records rather than in them: 16 bytes more in every record made a
    // whole replay of 10,000 SSRCs a fifth slower, measured.
    std::vector<std::shared_ptr<const std::string>> m_cnames;
    // From the SSRC to its record's place in m_records. Keyed by the SSRC
    // itself rather than its "%X" text: the same key, one formatting less.
    FlatIndex<uint32_t> m_sdesMap;
    uint64_t m_cnameEpoch = 0;
    std::string m_itemScratch;  // a chunk's item, to compare with the record's text
};

}  // namespace kestrine
