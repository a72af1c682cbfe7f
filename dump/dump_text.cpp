// SPDX-License-Identifier: Apache-2.0
#include "dump/dump_text.h"

#include <algorithm>

#include "dump/dump_formatter.h"

namespace kestrine {

// Keeps the newest packets in a ring of slots and formats a packet's text on its first read.
// AddPacket stores the bytes and keeps the total text size by arithmetic alone; Block fills the
// slot's cached text, even through a const object. At least one block is kept, so the ring is
// never empty after an add.
DumpText::DumpText(size_t maxBlocks) : m_maxBlocks(std::max<size_t>(maxBlocks, 1)) {}

const DumpText::Slot& DumpText::SlotOf(size_t k) const {
    const size_t capacity = m_ring.size();
    // Needs k below m_count. With 4 slots and m_next at 1, k = 0 gives slot 0 and k = 2 gives slot
    // 2.
    return m_ring[(m_next + capacity - 1 - k) % capacity];
}

const std::string& DumpText::Block(size_t k) const {
    static const std::string kNone;
    if (k >= m_count) return kNone;
    const Slot& slot = SlotOf(k);
    if (!slot.formatted) {
        FormatDumpBlock(slot.bytes, slot.text);
        slot.formatted = true;
        ++m_formatted;
    }
    return slot.text;
}

size_t DumpText::BlockSize(size_t k) const { return k < m_count ? DumpBlockSize(SlotOf(k).bytes.size()) : 0; }

size_t DumpText::BlockLines(size_t k) const { return k < m_count ? DumpBlockLines(SlotOf(k).bytes.size()) : 0; }

const DumpBlockInfo* DumpText::InfoOfNumber(uint64_t number) const {
    // With 10 added and 4 kept, numbers 6 to 9 are found: 6 is the oldest, at k = 3.
    if (number >= m_added || m_added - number > m_count) return nullptr;
    return &SlotOf(size_t(m_added - 1 - number)).info;
}

void DumpText::AddPacket(std::span<const uint8_t> packetBytes, const DumpBlockInfo& info) {
    if (m_ring.size() < m_maxBlocks && m_next == m_ring.size()) m_ring.emplace_back();
    Slot& slot = m_ring[m_next];
    if (m_count == m_maxBlocks) {
        // The slot of the next block holds the oldest one.
        m_textSize -= DumpBlockSize(slot.bytes.size());
        --m_count;
        ++m_dropped;
    }
    slot.bytes.assign(packetBytes.begin(), packetBytes.end());
    slot.info = info;
    // The old text stays in its buffer until Block overwrites it.
    slot.formatted = false;
    m_textSize += DumpBlockSize(slot.bytes.size());
    // Wraps at m_maxBlocks, not at the ring's present size, so that a growing ring gets a new slot
    // next time.
    m_next = (m_next + 1) % m_maxBlocks;
    ++m_count;
    ++m_added;
}

void DumpText::AppendText(std::string& out) const {
    out.reserve(out.size() + m_textSize);
    for (size_t k = 0; k < m_count; ++k) out += Block(k);
}

std::string DumpText::Text() const {
    std::string text;
    AppendText(text);
    return text;
}

}  // namespace kestrine
