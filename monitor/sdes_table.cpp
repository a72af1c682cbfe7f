// SPDX-License-Identifier: Apache-2.0
#include "monitor/sdes_table.h"

#include "capture/prefetch.h"
#include "monitor/number_text.h"
#include "monitor/table_layout.h"
#include "monitor/utf8.h"

namespace kestrine {
namespace {

// The column of an item type from CNAME to NOTE: the columns after the SSRC
// follow the order of the types. PRIV is kept but has no column.
constexpr int ItemColumn(int type) { return int(SdesColumn::Cname) + (type - kSdesCname); }
static_assert(ItemColumn(kSdesNote) == int(SdesColumn::Note) && int(SdesColumn::Note) + 1 == int(SdesColumn::Count));

}  // namespace

SdesTable::Entry* SdesTable::FindEntry(uint32_t ssrc) const {
    const uint32_t* place = m_sdesMap.Find(ssrc);
    return place ? m_records[*place].get() : nullptr;
}

void SdesTable::Prefetch(uint32_t ssrc, int step) const {
    if (step == 0) {
        m_sdesMap.Prefetch(ssrc);
        return;
    }
    const uint32_t* place = m_sdesMap.Find(ssrc);
    if (!place) return;
    const Entry* entry = m_records[*place].get();
    if (step == 1) {
        // A chunk compares each of its items with the record's text: every
        // line of the record, where the texts (or short ones themselves) are.
        PrefetchObject(entry, sizeof(Entry));
        PrefetchLine(&m_hot[*place]);
        return;
    }
    // Then the texts kept apart from the record; a chunk seldom carries
    // more than CNAME, NAME and TOOL, and the others are mostly empty.
    const CSdesRecord& r = entry->record;
    for (const std::string* text : {&r.cname, &r.name, &r.email, &r.phone, &r.loc, &r.tool, &r.note})
        if (!text->empty()) PrefetchLine(text->data());
    if (entry->row) PrefetchLine(entry->row);
}

void SdesTable::UpdateChunk(const SdesChunk& chunk, uint64_t cycle) {
    bool inserted = false;
    const uint32_t place = m_sdesMap.Insert(chunk.ssrc, uint32_t(m_records.size()), inserted);
    if (inserted) {
        m_records.push_back(std::make_unique<Entry>());
        m_records.back()->ssrc = chunk.ssrc;
        m_hot.emplace_back();
        m_cnames.emplace_back();
        m_hot.back().cnameStamp = m_cnameEpoch;
    }
    Entry& entry = *m_records[place];
    Hot& hot = m_hot[place];
    hot.lastChunkCycle = cycle;
    hot.age = 0;
    CSdesRecord& record = entry.record;
    std::string* const texts[kSdesItemTypes] = {&record.cname, &record.name, &record.email, &record.phone,
                                                &record.loc,   &record.tool, &record.note,  &record.priv};
    // Each item's text is decoded aside and taken only when it differs, so
    // that the types whose texts changed are known.
    unsigned changed = 0;  // bit (type - 1)
    for (int type = 1; type <= kSdesItemTypes; ++type) {
        if (!chunk.Has(type)) continue;
        // A record's text is the decoding of an item, so it is valid UTF-8,
        // which decodes to itself: an item equal to it byte for byte decodes
        // to it too, and the usual chunk, which repeats its texts, needs no decoding.
        const std::span<const uint8_t> item = chunk.Item(type);
        if (std::string_view(reinterpret_cast<const char*>(item.data()), item.size()) == *texts[type - 1]) continue;
        DecodeUtf8Replacing(item, m_itemScratch);
        if (m_itemScratch == *texts[type - 1]) continue;
        texts[type - 1]->swap(m_itemScratch);
        changed |= 1u << (type - 1);
    }
    if (changed & 1u) {
        hot.cnameStamp = ++m_cnameEpoch;
        m_cnames[place] = record.cname.empty() ? nullptr : std::make_shared<const std::string>(record.cname);
    }

    const bool newRow = !entry.row;
    if (newRow) {
        const NumberText ssrcText = HexText(chunk.ssrc);
        const int row = m_rows.InsertRow(m_rows.CountRows(RowState::All), ssrcText.view());
        if (row < 0) return;
        m_rows.SetRowData(row, chunk.ssrc);
        entry.row = m_rows.Record(row);
        hot.hasRow = true;
        m_rows.SetCellText(row, int(SdesColumn::Ssrc), ssrcText.view());
        for (int type = kSdesCname; type <= kSdesNote; ++type)
            m_rows.SetCellText(row, ItemColumn(type), *texts[type - 1]);
        return;
    }
    // The row is rewritten in full from the record. Only the core writes its
    // cells, and it wrote every one from the record at the last chunk, so only
    // the cells of texts that changed can differ; setting the others again
    // would change nothing but the sort state, which is forgotten all the same,
    // and would cost a visit to a row that the caches seldom hold.
    m_rows.ForgetSort();
    if (changed & 0x7Fu) {
        const int row = entry.row->row;
        for (int type = kSdesCname; type <= kSdesNote; ++type)
            if (changed & (1u << (type - 1))) m_rows.SetCellText(row, ItemColumn(type), *texts[type - 1]);
    }
}

void SdesTable::Age(uint64_t cycle) {
    // Every row has its record and no two rows share one, so walking the
    // records that have a row visits every row once, as walking the rows and
    // looking up their records would, without the lookups.
    std::vector<char> doomed;
    for (size_t i = 0; i < m_hot.size();) {
        Hot& hot = m_hot[i];
        if (!hot.hasRow) {
            // A row goes 601 cycles after the last chunk, long before its record.
            if (cycle >= hot.lastChunkCycle + kForgetAfterCycles) {
                Forget(i);
                continue;  // another record now stands at i
            }
        } else if (hot.age > kSdesMaxAge) {
            if (doomed.empty()) doomed.resize(size_t(m_rows.rowCount()), 0);
            Entry& entry = *m_records[i];
            doomed[size_t(entry.row->row)] = 1;
            entry.row = nullptr;
            hot.hasRow = false;
        } else {
            ++hot.age;
        }
        ++i;
    }
    if (!doomed.empty()) m_rows.DeleteRowsWhere([&doomed](RowRecord& row) { return doomed[size_t(row.row)] != 0; });
}

void SdesTable::Forget(size_t place) {
    m_sdesMap.Erase(m_records[place]->ssrc);
    if (place + 1 != m_records.size()) {
        m_records[place] = std::move(m_records.back());
        m_hot[place] = m_hot.back();
        m_cnames[place] = std::move(m_cnames.back());
        *m_sdesMap.Find(m_records[place]->ssrc) = uint32_t(place);
    }
    m_records.pop_back();
    m_hot.pop_back();
    m_cnames.pop_back();
    ++m_cnameEpoch;  // its CNAME is no longer known
}

void SdesTable::Clear() {
    m_sdesMap.Clear();
    m_records.clear();
    m_hot.clear();
    m_cnames.clear();
    ++m_cnameEpoch;
    m_rows.DeleteRows(RowState::All);
}

// A record made or given a CNAME after `epoch` may differ from what the SSRC
// had then; one made before it, with no change since, cannot. An SSRC without
// a record has no CNAME, and had none then if the text made was empty (a
// record forgotten since moved the epoch, so it is not missed).
bool SdesTable::CnameSameAsAt(uint32_t ssrc, uint64_t epoch, bool wasEmpty) const {
    const uint32_t* place = m_sdesMap.Find(ssrc);
    if (!place) return wasEmpty;
    return m_hot[*place].cnameStamp <= epoch;
}

void SdesTable::PrefetchCnameStamp(uint32_t ssrc, int step) const {
    if (ssrc == 0) return;
    if (step == 0) {
        m_sdesMap.Prefetch(ssrc);
        return;
    }
    if (const uint32_t* place = m_sdesMap.Find(ssrc)) PrefetchLine(&m_hot[*place]);
}

const std::string& SdesTable::Cname(uint32_t ssrc) const {
    static const std::string kNone;
    const Entry* entry = FindEntry(ssrc);
    return entry ? entry->record.cname : kNone;
}

std::shared_ptr<const std::string> SdesTable::SharedCname(uint32_t ssrc) const {
    const uint32_t* place = m_sdesMap.Find(ssrc);
    return place ? m_cnames[*place] : nullptr;
}

const CSdesRecord* SdesTable::FindRecord(uint32_t ssrc) const {
    const uint32_t* place = m_sdesMap.Find(ssrc);
    if (!place) return nullptr;
    CSdesRecord& record = m_records[*place]->record;
    record.age = m_hot[*place].age;
    return &record;
}

}  // namespace kestrine
