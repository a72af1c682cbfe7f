// SPDX-License-Identifier: Apache-2.0
#pragma once
// The sources: for every SSRC that an SDES chunk has described, the last
// text of each item, and whether the SDES table shows it. A source shows
// from a chunk until 601 poll cycles pass without one; it is remembered
// longer, so that the streams keep its CNAME and a later chunk shows it again
// with everything remembered, until an hour of cycles without a chunk, when
// it is forgotten (a monitor running for weeks keeps only what the last hour
// saw). At most its limit of sources are held (keyed/admission.h): past it,
// a new source takes the place of one described only once, or is left out
// and counted.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "keyed/admission.h"
#include "monitor/table_changes.h"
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
    int32_t age = 0;   // poll cycles since the last chunk, up to 601
};

constexpr int32_t kSdesMaxAge = 600;  // a source older than this is no longer shown

// A CNAME as the streams keep it: shared by every stream written while it
// stood, and kept by them when it changes. Null for none.
using SharedText = std::shared_ptr<const std::string>;

struct Source {
    uint32_t ssrc = 0;  // as the chunk gave it
    CSdesRecord record;  // its age is set as the table is read (SourceTable::AgeOf)
    SharedText cname;    // the record's CNAME, shared; null while empty
    uint64_t rowOrder = 0;      // rows appear in this order
    uint64_t lastChunkCycle = 0;
    bool shown = false;  // has a row in the SDES table
    uint32_t notedRound = 0;
    uint32_t chunks = 0;  // up to 2: whether it was described more than once
};

class SourceTable {
public:
    // Takes a chunk's items into the SSRC's record, making it if need be, in
    // poll cycle `cycle`; the source shows again if it did not. False when
    // the source is new and the table, at its limit, leaves it out.
    bool UpdateChunk(const SdesChunk& chunk, uint64_t cycle);
    // The aging step of `cycle`: sources not shown for over 600 cycles stop
    // showing; those without a chunk for kForgetAfterCycles are forgotten.
    void Age(uint64_t cycle);
    void Clear();

    const Source* Find(uint32_t ssrc) const;
    // The source's CNAME, null when it has none.
    const SharedText& Cname(uint32_t ssrc) const;
    // The record with its age as of now; null when the SSRC has none.
    const CSdesRecord* FindRecord(uint32_t ssrc) const;
    size_t size() const { return m_index.size(); }
    // The most sources held at once (kDefaultTableLimit unless set).
    void SetLimit(size_t limit) { m_admission.SetLimit(limit); }
    // New sources left out since the start, the limit being reached.
    uint64_t leftOut() const { return m_admission.leftOut(); }
    // Moves whenever Cname() may give another text for some SSRC.
    uint32_t cnameVersion() const { return m_cnameVersion; }
    // The shown sources in the order their rows appeared.
    std::vector<const Source*> ShownInOrder() const;

    ChangeLog& changes() { return m_changes; }

private:
    uint32_t NewSlot();
    void Forget(uint32_t slot);
    bool Admit(uint32_t ssrc, bool& seenTwice);
    bool SeenOnce(uint64_t key) const;
    static uint64_t AgingDue(const Source& source);
    void AgeSources(uint64_t cycle);

    boost::unordered_flat_map<uint32_t, uint32_t> m_index;  // SSRC -> slot
    std::vector<Source> m_slots;
    std::vector<uint32_t> m_freeSlots;
    uint64_t m_cycle = 0;
    uint64_t m_nextAgingCycle = UINT64_MAX;  // no source changes in an earlier aging step
    uint64_t m_nextRowOrder = 0;
    uint32_t m_cnameVersion = 0;
    ChangeLog m_changes;
    Admission m_admission;
    std::string m_itemScratch;
};

}  // namespace kestrine
