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
    const uint32_t slot = m_freeSlots.back();
    m_freeSlots.pop_back();
    m_slots[slot] = Source{};
    return slot;
}

void SourceTable::UpdateChunk(const SdesChunk& chunk, uint64_t cycle) {
    const auto [it, inserted] = m_index.try_emplace(chunk.ssrc, 0u);
    if (inserted) {
        it->second = NewSlot();
        m_slots[it->second].ssrc = chunk.ssrc;
    }
    Source& source = m_slots[it->second];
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
}

void SourceTable::Age(uint64_t cycle) {
    m_cycle = cycle;
    boost::unordered::erase_if(m_index, [&](const auto& entry) {
        Source& source = m_slots[entry.second];
        // Cycles since the chunk, before this one.
        if (source.shown && cycle - 1 - source.lastChunkCycle > uint64_t(kSdesMaxAge)) {
            source.shown = false;
            m_changes.Note(Change::Removed, source.ssrc, source.notedRound);
        }
        if (source.shown || cycle < source.lastChunkCycle + kForgetAfterCycles) return false;
        m_freeSlots.push_back(entry.second);
        if (source.cname) ++m_cnameVersion;
        source = Source{};
        return true;
    });
    m_changes.NoteTable(Change::Aged);
}

void SourceTable::Clear() {
    ++m_cnameVersion;
    m_index.clear();
    m_slots.clear();
    m_freeSlots.clear();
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
