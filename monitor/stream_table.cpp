// SPDX-License-Identifier: Apache-2.0
#include "monitor/stream_table.h"

#include <algorithm>

namespace kestrine {

uint32_t StreamTable::NewSlot(uint64_t cycle) {
    if (m_freeSlots.empty()) {
        if (m_entries.size() % kAgingGroup == 0) m_groupOldest.push_back(uint32_t(cycle));
        m_entries.emplace_back();
        m_names.emplace_back();
        if (m_keepFigures) m_figures.emplace_back();
        return uint32_t(m_names.size() - 1);
    }
    const uint32_t slot = m_freeSlots.back();
    m_freeSlots.pop_back();
    return slot;
}

void StreamTable::Remove(uint64_t key, uint32_t slot, std::vector<uint64_t>& goneWithFigures) {
    if (m_entries[slot].row) {
        m_changes.Note(Change::Removed, key, m_entries[slot].notedRound);
        --m_rows;
    }
    m_entries[slot].used = 0;
    m_entries[slot].row = 0;
    m_names[slot] = Names{};
    if (m_keepFigures) {
        if (m_figures[slot].open) goneWithFigures.push_back(key);
        m_figures[slot] = QualityStream{};
    }
    m_freeSlots.push_back(slot);
}

bool StreamTable::SeenOnce(uint64_t key) const {
    const auto it = m_index.find(key);
    return it != m_index.end() && m_entries[it->second].reports == 1;
}

bool StreamTable::Admit(uint64_t key, bool& seenTwice) {
    const auto displace = [this](uint64_t victim) {
        const auto it = m_index.find(victim);
        Remove(victim, it->second, m_displacedWithFigures);
        m_index.erase(it);
    };
    return m_admission.Admit(key, m_index.size(), seenTwice, [this](uint64_t k) { return SeenOnce(k); }, displace);
}

StreamTable::Entry* StreamTable::Add(uint64_t key, uint32_t& slot) {
    bool seenTwice = false;
    if (!Admit(key, seenTwice)) return nullptr;
    slot = NewSlot(m_cycle);
    m_index.emplace(key, slot);
    Entry& entry = m_entries[slot];
    entry = Entry{};
    entry.key = key;
    entry.used = 1;
    entry.reports = seenTwice ? 2 : 1;
    if (!seenTwice) m_admission.Added(key, [this](uint64_t k) { return SeenOnce(k); });
    return &entry;
}

void StreamTable::StartRow(Entry& entry, uint32_t slot, const SourceTable* sources) {
    entry.row = 1;
    ++m_rows;
    if (sources) entry.namesVersion = sources->cnameVersion() - 1;  // the names are to be taken
    m_names[slot] = Names{m_nextRowOrder++, nullptr, nullptr};
}

bool StreamTable::Update(uint32_t sender, uint32_t receiver, int32_t fractionLost, int32_t cumulativeLost,
                         uint32_t jitter, const SourceTable& sources, uint64_t cycle) {
    sender = NormalisedSsrc(sender);
    receiver = NormalisedSsrc(receiver);
    const uint64_t key = PairKey(sender, receiver);
    m_lastFigures = nullptr;
    m_cycle = cycle;
    uint32_t slot = 0;
    Entry* found = nullptr;
    if (const auto it = m_index.find(key); it != m_index.end()) {
        slot = it->second;
        found = &m_entries[slot];
        if (found->reports < 2) ++found->reports;
    } else if (!(found = Add(key, slot))) {
        return false;
    }
    Entry& entry = *found;
    const bool added = !entry.row;
    if (added) StartRow(entry, slot, &sources);
    // Only an SR without report blocks comes without a fraction. A real
    // block always shows its three figures, a cumulative lost of -1 included.
    if (fractionLost == -1) cumulativeLost = 0, jitter = 0;
    entry.fractionLost = fractionLost;
    entry.cumulativeLost = cumulativeLost;
    entry.jitter = jitter;
    entry.written = uint32_t(cycle);
    if (m_keepFigures) m_figures[slot].heardCycle = uint32_t(cycle);
    // No source's CNAME changed since the stream's names were taken: they
    // still stand. Most reports so skip two lookups and the names' memory:
    // the RR-heavy replay took 0.97-1.15 s with this, 1.31-1.62 s without,
    // which misses its target of 30 times tshark's speed (docs/performance.md).
    if (entry.namesVersion != sources.cnameVersion()) {
        entry.namesVersion = sources.cnameVersion();
        // SSRC 0 never has a CNAME looked up.
        static const SharedText kNone;
        Names& names = m_names[slot];
        const SharedText& senderCname = sender != 0 ? sources.Cname(sender) : kNone;
        const SharedText& receiverCname = receiver != 0 ? sources.Cname(receiver) : kNone;
        if (names.senderCname != senderCname) names.senderCname = senderCname;
        if (names.receiverCname != receiverCname) names.receiverCname = receiverCname;
    }
    m_changes.Note(added ? Change::Added : Change::Written, key, entry.notedRound);
    if (m_keepFigures) m_lastFigures = &m_figures[slot];
    return true;
}

QualityStream* StreamTable::Hear(uint32_t sender, uint32_t receiver, bool make) {
    if (!m_keepFigures) return nullptr;
    const uint64_t key = PairKey(sender, receiver);
    uint32_t slot = 0;
    Entry* entry = nullptr;
    if (const auto it = m_index.find(key); it != m_index.end()) {
        slot = it->second;
        entry = &m_entries[slot];
        if (!m_figures[slot].open && !make) return nullptr;
        if (entry->reports < 2) ++entry->reports;
    } else if (!make || !(entry = Add(key, slot))) {
        return nullptr;
    }
    m_figures[slot].heardCycle = uint32_t(m_cycle);
    return &m_figures[slot];
}

void StreamTable::DropUnopened(uint32_t sender, uint32_t receiver) {
    const auto it = m_index.find(PairKey(sender, receiver));
    if (it == m_index.end() || m_entries[it->second].row || m_figures[it->second].open) return;
    Remove(it->first, it->second, m_agedWithFigures);
    m_index.erase(it);
}

// No stream of a group is older than the oldest report the group's last
// pass kept (or any report since: a report only makes its stream younger,
// and a new stream is the youngest), so until that one passes the limit no
// pass over the group can find a stream to drop, and none is made. Where
// streams keep reporting, a group is looked at about once in a hundred
// cycles: the RR-heavy replay took 1.20-1.25 s with one such bound for the
// whole table, 1.45-1.61 s without. Where a few streams in every hundred
// pause for a minute, as in the random RR mix, one bound is nearly always
// due; groups of 16 spare most passes: that replay took 3.7-4.4 s with the
// groups, 4.6-4.9 s with the one bound (docs/performance.md).
void StreamTable::Age(uint64_t cycle) {
    m_cycle = cycle;
    m_lastFigures = nullptr;
    // Cycles since the report, before this one, above the limit.
    const uint32_t now = uint32_t(cycle - 1);
    for (size_t group = 0; group < m_groupOldest.size(); ++group)
        if (now - m_groupOldest[group] > kStreamMaxAge) AgeGroup(group, now);
    m_admission.Aged();
    m_changes.NoteTable(Change::Aged);
}

// A row goes after kStreamMaxAge cycles without a report block; its entry
// stays, figures alone, while other RTCP (feedback) named the pair since,
// and goes kStreamMaxAge cycles after the last of it.
void StreamTable::AgeGroup(size_t group, uint32_t now) {
    uint32_t oldestAge = 0;
    const size_t end = std::min(m_entries.size(), (group + 1) * kAgingGroup);
    for (size_t slot = group * kAgingGroup; slot < end; ++slot) {
        Entry& entry = m_entries[slot];
        if (!entry.used) continue;
        if (entry.row && now - entry.written > kStreamMaxAge && m_keepFigures && m_figures[slot].open &&
            now - m_figures[slot].heardCycle <= kStreamMaxAge) {
            m_changes.Note(Change::Removed, entry.key, entry.notedRound);
            entry.row = 0;
            --m_rows;
        }
        const uint32_t age = now - DueCycle(entry, slot);
        if (age <= kStreamMaxAge) {
            oldestAge = std::max(oldestAge, age);
            continue;
        }
        m_index.erase(entry.key);
        Remove(entry.key, uint32_t(slot), m_agedWithFigures);
    }
    m_groupOldest[group] = now - oldestAge;
}

void StreamTable::Clear() {
    m_index.clear();
    m_entries.clear();
    m_groupOldest.clear();
    m_names.clear();
    m_freeSlots.clear();
    m_rows = 0;
    m_figures.clear();
    m_lastFigures = nullptr;
    m_agedWithFigures.clear();
    m_displacedWithFigures.clear();
    m_admission.Clear();
    m_changes.NoteTable(Change::Cleared);
}

void StreamTable::KeepFigures(bool keep) {
    m_keepFigures = keep;
    m_figures.clear();
    m_figures.shrink_to_fit();
    if (keep) m_figures.resize(m_entries.size());
    m_lastFigures = nullptr;
    m_agedWithFigures.clear();
    m_displacedWithFigures.clear();
}

QualityStream* StreamTable::FindFigures(uint32_t sender, uint32_t receiver) {
    if (!m_keepFigures) return nullptr;
    const auto it = m_index.find(PairKey(sender, receiver));
    if (it == m_index.end() || !m_figures[it->second].open) return nullptr;
    return &m_figures[it->second];
}

const QualityStream* StreamTable::FindFigures(uint32_t sender, uint32_t receiver) const {
    return const_cast<StreamTable*>(this)->FindFigures(sender, receiver);
}

void StreamTable::CollectFigures(std::vector<const QualityStream*>& out) const {
    for (const QualityStream& figures : m_figures)
        if (figures.open) out.push_back(&figures);
}

Stream StreamTable::Read(uint64_t key, uint32_t slot) const {
    const Entry& entry = m_entries[slot];
    const Names& names = m_names[slot];
    return Stream{PairSender(key),
                  PairReceiver(key),
                  entry.fractionLost,
                  entry.cumulativeLost,
                  entry.jitter,
                  uint32_t(m_cycle) - entry.written,
                  names.rowOrder,
                  names.senderCname,
                  names.receiverCname};
}

std::optional<Stream> StreamTable::Find(uint32_t sender, uint32_t receiver) const {
    const uint64_t key = PairKey(NormalisedSsrc(sender), NormalisedSsrc(receiver));
    const auto it = m_index.find(key);
    if (it == m_index.end() || !m_entries[it->second].row) return std::nullopt;
    return Read(key, it->second);
}

std::vector<Stream> StreamTable::InOrder() const {
    std::vector<Stream> streams;
    streams.reserve(m_rows);
    for (const auto& [key, slot] : m_index)
        if (m_entries[slot].row) streams.push_back(Read(key, slot));
    std::sort(streams.begin(), streams.end(), [](const Stream& a, const Stream& b) { return a.rowOrder < b.rowOrder; });
    return streams;
}

}  // namespace kestrine
