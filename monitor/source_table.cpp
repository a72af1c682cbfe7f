// SPDX-License-Identifier: Apache-2.0
#include "monitor/source_table.h"

#include <algorithm>
#include <string_view>

#include "monitor/forget_after.h"
#include "monitor/utf8.h"

namespace kestrine {

uint32_t SourceTable::NewSlot() {
    if (m_freeSlots.empty()) {
        m_slots.emplace_back();
        return uint32_t(m_slots.size() - 1);
    }
    // Forget left the slot empty.
    const uint32_t slot = m_freeSlots.back();
    m_freeSlots.pop_back();
    return slot;
}

// A source goes with its row, if it shows, and its CNAME.
void SourceTable::Forget(uint32_t slot) {
    Source& source = m_slots[slot];
    if (source.shown) m_changes.Note(Change::Removed, source.ssrc, source.notedRound);
    if (source.cname) ++m_cnameVersion;
    source = Source{};
    m_freeSlots.push_back(slot);
}

bool SourceTable::SeenOnce(uint64_t key) const {
    const Source* source = Find(uint32_t(key));
    return source && source->chunks == 1;
}

bool SourceTable::Admit(uint32_t ssrc, bool& seenTwice) {
    const auto displace = [this](uint64_t victim) {
        const auto it = m_index.find(uint32_t(victim));
        Forget(it->second);
        m_index.erase(it);
    };
    return m_admission.Admit(ssrc, m_index.size(), seenTwice, [this](uint64_t k) { return SeenOnce(k); }, displace);
}

bool SourceTable::UpdateChunk(const SdesChunk& chunk, uint64_t cycle) {
    auto it = m_index.find(chunk.ssrc);
    if (it == m_index.end()) {
        bool seenTwice = false;
        if (!Admit(chunk.ssrc, seenTwice)) return false;
        it = m_index.emplace(chunk.ssrc, NewSlot()).first;
        m_slots[it->second].ssrc = chunk.ssrc;
        m_slots[it->second].chunks = seenTwice ? 1 : 0;
        if (!seenTwice) m_admission.Added(chunk.ssrc, [this](uint64_t k) { return SeenOnce(k); });
    }
    Source& source = m_slots[it->second];
    source.chunks = std::min<uint32_t>(source.chunks + 1, 2);
    source.lastChunkCycle = cycle;
    CSdesRecord& record = source.record;
    std::string* const texts[kSdesItemTypes] = {&record.cname, &record.name, &record.email, &record.phone,
                                                &record.loc,   &record.tool, &record.note,  &record.priv};
    for (int type = 1; type <= kSdesItemTypes; ++type) {
        if (!chunk.Has(type)) continue;
        // A record's text is valid UTF-8, which decodes to itself: the usual
        // chunk, repeating its texts, needs no decoding.
        const std::span<const uint8_t> item = chunk.Item(type);
        if (std::string_view(reinterpret_cast<const char*>(item.data()), item.size()) == *texts[type - 1]) continue;
        DecodeUtf8Replacing(item, m_itemScratch);
        texts[type - 1]->swap(m_itemScratch);
        if (type == kSdesCname && (!source.cname || *source.cname != record.cname)) {
            source.cname = record.cname.empty() ? nullptr : std::make_shared<const std::string>(record.cname);
            ++m_cnameVersion;
        }
    }
    if (!source.shown) {
        source.shown = true;
        source.rowOrder = m_nextRowOrder++;
        m_changes.Note(Change::Added, chunk.ssrc, source.notedRound);
    } else {
        m_changes.Note(Change::Written, chunk.ssrc, source.notedRound);
    }
    m_nextAgingCycle = std::min(m_nextAgingCycle, AgingDue(source));
    return true;
}

// The first cycle whose aging changes the source: it stops showing in the
// cycle that finds more than 600 before it since its chunk, and is forgotten,
// not showing, kForgetAfterCycles after it.
uint64_t SourceTable::AgingDue(const Source& source) {
    return source.lastChunkCycle + (source.shown ? uint64_t(kSdesMaxAge) + 2 : kForgetAfterCycles);
}

// Until the first cycle in which some source is due, a pass over them all
// would change nothing, and none is made: sources that keep sending chunks
// are looked at about once in 600 cycles. The poll cycle at 200,000 rows
// took 1,290-1,410 ns a record with this, 1,570-1,760 without
// (docs/performance.md).
void SourceTable::Age(uint64_t cycle) {
    m_cycle = cycle;
    if (cycle >= m_nextAgingCycle) AgeSources(cycle);
    m_admission.Aged();
    m_changes.NoteTable(Change::Aged);
}

void SourceTable::AgeSources(uint64_t cycle) {
    m_nextAgingCycle = UINT64_MAX;
    boost::unordered::erase_if(m_index, [&](const auto& entry) {
        Source& source = m_slots[entry.second];
        // Cycles since the chunk, before this one.
        if (source.shown && cycle - 1 - source.lastChunkCycle > uint64_t(kSdesMaxAge)) {
            source.shown = false;
            m_changes.Note(Change::Removed, source.ssrc, source.notedRound);
        }
        if (source.shown || cycle < source.lastChunkCycle + kForgetAfterCycles) {
            m_nextAgingCycle = std::min(m_nextAgingCycle, AgingDue(source));
            return false;
        }
        Forget(entry.second);
        return true;
    });
}

void SourceTable::Clear() {
    ++m_cnameVersion;
    m_index.clear();
    m_slots.clear();
    m_freeSlots.clear();
    m_nextAgingCycle = UINT64_MAX;
    m_admission.Clear();
    m_changes.NoteTable(Change::Cleared);
}

const Source* SourceTable::Find(uint32_t ssrc) const {
    const auto it = m_index.find(ssrc);
    return it == m_index.end() ? nullptr : &m_slots[it->second];
}

const SharedText& SourceTable::Cname(uint32_t ssrc) const {
    static const SharedText kNone;
    const Source* source = Find(ssrc);
    return source ? source->cname : kNone;
}

const CSdesRecord* SourceTable::FindRecord(uint32_t ssrc) const {
    const Source* source = Find(ssrc);
    if (!source) return nullptr;
    // Counted while the source shows; it stops showing at 601.
    CSdesRecord& record = const_cast<Source*>(source)->record;
    record.age = source->shown ? int32_t(m_cycle - source->lastChunkCycle) : kSdesMaxAge + 1;
    return &record;
}

std::vector<const Source*> SourceTable::ShownInOrder() const {
    std::vector<const Source*> shown;
    for (const auto& [ssrc, slot] : m_index)
        if (m_slots[slot].shown) shown.push_back(&m_slots[slot]);
    std::sort(shown.begin(), shown.end(), [](const Source* a, const Source* b) { return a->rowOrder < b->rowOrder; });
    return shown;
}

}  // namespace kestrine
