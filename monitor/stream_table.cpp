// SPDX-License-Identifier: Apache-2.0
#include "monitor/stream_table.h"

#include <algorithm>

namespace kestrine {

uint32_t StreamTable::NewSlot() {
    if (m_freeSlots.empty()) {
        m_entries.emplace_back();
        m_names.emplace_back();
        return uint32_t(m_names.size() - 1);
    }
    const uint32_t slot = m_freeSlots.back();
    m_freeSlots.pop_back();
    return slot;
}

void StreamTable::Update(uint32_t sender, uint32_t receiver, int32_t fractionLost, int32_t cumulativeLost,
                         uint32_t jitter, const SourceTable& sources, uint64_t cycle) {
    sender = NormalisedSsrc(sender);
    receiver = NormalisedSsrc(receiver);
    const uint64_t key = PairKey(sender, receiver);
    const auto [it, added] = m_index.try_emplace(key, 0u);
    if (added) {
        if (m_index.size() == 1) m_oldestWritten = uint32_t(cycle);
        it->second = NewSlot();
        m_entries[it->second] = Entry{};
        m_entries[it->second].namesVersion = sources.cnameVersion() - 1;
        m_names[it->second] = Names{m_nextRowOrder++, nullptr, nullptr};
    }
    const uint32_t slot = it->second;
    Entry& entry = m_entries[slot];
    // Only an SR without report blocks comes without a fraction. A real
    // block always shows its three figures, a cumulative lost of -1 included.
    if (fractionLost == -1) cumulativeLost = 0, jitter = 0;
    entry.fractionLost = fractionLost;
    entry.cumulativeLost = cumulativeLost;
    entry.jitter = jitter;
    entry.written = uint32_t(cycle);
    // No source's CNAME changed since the stream's names were taken: they
    // still stand. Most reports so skip two lookups and the names' memory;
    // in the replay of the RR-heavy mix that is a third of the time
    // (docs/performance.md).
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
}

// No stream is older than the oldest report the last pass kept (or any
// report since), so until that one passes the limit no pass can find a
// stream to drop, and none is made: streams that keep reporting are looked
// at about once in a hundred cycles.
void StreamTable::Age(uint64_t cycle) {
    m_cycle = cycle;
    // Cycles since the report, before this one, above the limit.
    const uint32_t now = uint32_t(cycle - 1);
    if (!m_index.empty() && now - m_oldestWritten > kStreamMaxAge) {
        uint32_t oldestAge = 0;
        boost::unordered::erase_if(m_index, [&](const auto& item) {
            Entry& entry = m_entries[item.second];
            const uint32_t age = now - entry.written;
            if (age <= kStreamMaxAge) {
                oldestAge = std::max(oldestAge, age);
                return false;
            }
            m_changes.Note(Change::Removed, item.first, entry.notedRound);
            m_names[item.second] = Names{};
            m_freeSlots.push_back(item.second);
            return true;
        });
        m_oldestWritten = now - oldestAge;
    }
    m_changes.NoteTable(Change::Aged);
}

void StreamTable::Clear() {
    m_index.clear();
    m_entries.clear();
    m_names.clear();
    m_freeSlots.clear();
    m_changes.NoteTable(Change::Cleared);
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
    if (it == m_index.end()) return std::nullopt;
    return Read(key, it->second);
}

std::vector<Stream> StreamTable::InOrder() const {
    std::vector<Stream> streams;
    streams.reserve(m_index.size());
    for (const auto& [key, entry] : m_index) streams.push_back(Read(key, entry));
    std::sort(streams.begin(), streams.end(), [](const Stream& a, const Stream& b) { return a.rowOrder < b.rowOrder; });
    return streams;
}

}  // namespace kestrine
