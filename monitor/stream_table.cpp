// SPDX-License-Identifier: Apache-2.0
#include "monitor/stream_table.h"

#include <algorithm>

namespace kestrine {

void StreamTable::Update(uint32_t sender, uint32_t receiver, int32_t fractionLost, int32_t cumulativeLost,
                         uint32_t jitter, const SourceTable& sources, uint64_t cycle) {
    sender = NormalisedSsrc(sender);
    receiver = NormalisedSsrc(receiver);
    const uint64_t key = PairKey(sender, receiver);
    const auto [it, added] = m_index.try_emplace(key);
    Stream& stream = it->second;
    if (added) {
        stream.sender = sender;
        stream.receiver = receiver;
        stream.rowOrder = m_nextRowOrder++;
    }
    // Only an SR without report blocks comes without a fraction. A real
    // block always shows its three figures, a cumulative lost of -1 included.
    if (fractionLost == -1) cumulativeLost = 0, jitter = 0;
    stream.fractionLost = fractionLost;
    stream.cumulativeLost = cumulativeLost;
    stream.jitter = jitter;
    stream.writtenCycle = cycle;
    // SSRC 0 never has a CNAME looked up.
    static const SharedText kNone;
    const SharedText& senderCname = sender != 0 ? sources.Cname(sender) : kNone;
    const SharedText& receiverCname = receiver != 0 ? sources.Cname(receiver) : kNone;
    if (stream.senderCname != senderCname) stream.senderCname = senderCname;
    if (stream.receiverCname != receiverCname) stream.receiverCname = receiverCname;
    m_changes.Note(added ? Change::Added : Change::Written, key, stream.notedRound);
}

void StreamTable::Age(uint64_t cycle) {
    m_cycle = cycle;
    // Cycles since the report, before this one, above the limit.
    boost::unordered::erase_if(m_index, [&](auto& entry) {
        Stream& stream = entry.second;
        if (cycle - 1 - stream.writtenCycle <= kStreamMaxAge) return false;
        m_changes.Note(Change::Removed, entry.first, stream.notedRound);
        return true;
    });
    m_changes.NoteTable(Change::Aged);
}

void StreamTable::Clear() {
    m_index.clear();
    m_changes.NoteTable(Change::Cleared);
}

const Stream* StreamTable::Find(uint32_t sender, uint32_t receiver) const {
    const auto it = m_index.find(PairKey(NormalisedSsrc(sender), NormalisedSsrc(receiver)));
    return it == m_index.end() ? nullptr : &it->second;
}

std::vector<const Stream*> StreamTable::InOrder() const {
    std::vector<const Stream*> streams;
    streams.reserve(m_index.size());
    for (const auto& [key, stream] : m_index) streams.push_back(&stream);
    std::sort(streams.begin(), streams.end(),
              [](const Stream* a, const Stream* b) { return a->rowOrder < b->rowOrder; });
    return streams;
}

}  // namespace kestrine
