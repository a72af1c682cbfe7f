// SPDX-License-Identifier: Apache-2.0
#pragma once
// The packet dump: the newest blocks of hexadecimal text, newest first, one
// block per RTCP packet (dump_formatter.h gives a block's layout). Only the
// newest maxBlocks() blocks are kept; adding a block costs the packet's own
// length, never the length of the whole text. A block's text is made when it
// is first read: a busy link adds far more blocks than anyone reads before
// they are dropped, and most of them are never formatted at all.
//
// The dump window follows it without re-reading the whole text: it compares
// blocksAdded() and blocksDropped() with the values it saw last, and of more
// than BlockCount() new blocks only the newest BlockCount() are still there.
// When a block is added to a full dump the oldest block is dropped first, so
// BlockCount() never exceeds maxBlocks().

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrine {

// Where a block's packet came from: its record's capture time, direction and
// flow (capture/flow_info.h, 0 when unknown), for the dump window's tooltip.
struct DumpBlockInfo {
    uint64_t timeUs = 0;
    bool sent = false;
    uint32_t flow = 0;
};

class DumpText {
public:
    static constexpr size_t kDefaultMaxBlocks = 10000;

    explicit DumpText(size_t maxBlocks = kDefaultMaxBlocks);

    // Formats the packet's block and puts it in front.
    void AddPacket(std::span<const uint8_t> packetBytes, const DumpBlockInfo& info = {});

    size_t BlockCount() const { return m_count; }
    size_t maxBlocks() const { return m_maxBlocks; }
    // Block k counted from the newest (0); empty when k is not below BlockCount().
    // The reference holds until the next AddPacket. Not for two threads at once.
    const std::string& Block(size_t k) const;
    // Characters and line breaks in block k (0 when k is not below
    // BlockCount()), without formatting it.
    size_t BlockSize(size_t k) const;
    size_t BlockLines(size_t k) const;
    // Where block number `number` (blocksAdded() counting from 0) came from;
    // null once it is dropped, or before it is added.
    const DumpBlockInfo* InfoOfNumber(uint64_t number) const;

    // Characters in the whole text, all retained blocks together.
    size_t TextSize() const { return m_textSize; }
    // The whole text, newest block first. Costs the text's length.
    std::string Text() const;
    void AppendText(std::string& out) const;

    // Blocks added and dropped since construction.
    uint64_t blocksAdded() const { return m_added; }
    uint64_t blocksDropped() const { return m_dropped; }
    // Blocks formatted since construction: what reading the dump has cost.
    uint64_t blocksFormatted() const { return m_formatted; }

private:
    struct Slot {
        std::vector<uint8_t> bytes;  // the packet, kept until the block is dropped
        DumpBlockInfo info;
        mutable std::string text;    // its block once read; buffers are reused
        mutable bool formatted = false;
    };

    const Slot& SlotOf(size_t k) const;

    size_t m_maxBlocks;
    std::vector<Slot> m_ring;  // grows to m_maxBlocks, then its slots are reused
    size_t m_next = 0;         // slot of the next block
    size_t m_count = 0;
    size_t m_textSize = 0;
    uint64_t m_added = 0;
    uint64_t m_dropped = 0;
    mutable uint64_t m_formatted = 0;
};

}  // namespace kestrine
