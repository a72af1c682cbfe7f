// SPDX-License-Identifier: Apache-2.0
#pragma once
// One record in the form a READ hands it out, written once and shared by every
// client queue that holds it: a queue keeps a pointer, not a copy.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace kestrine {

class SharedRecord {
public:
    SharedRecord() = default;
    // The record of a datagram of `length` bytes whose first bytes are `payload`.
    static SharedRecord Make(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload,
                             uint32_t flow = 0);

    SharedRecord(const SharedRecord& other) noexcept : m_block(other.m_block) {
        if (m_block) m_block->holders.fetch_add(1, std::memory_order_relaxed);
    }
    SharedRecord(SharedRecord&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    SharedRecord& operator=(SharedRecord other) noexcept {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~SharedRecord() { Release(); }

    std::span<const uint8_t> bytes() const {
        if (!m_block) return {};
        return {reinterpret_cast<const uint8_t*>(m_block + 1), m_block->size};
    }
    explicit operator bool() const { return m_block != nullptr; }

private:
    // The count of holders and the size, followed by the record's bytes, in one
    // allocation sized to the record. A queue's entry is the one pointer to it:
    // a backlog of 150,000 records held by three clients costs 3.6 MB of
    // entries, not the 10.8 MB of a shared_ptr and a size each.
    struct Block {
        std::atomic<uint32_t> holders{1};
        uint16_t size = 0;
    };
    static_assert(alignof(Block) <= 8 && sizeof(Block) == 8);

    explicit SharedRecord(Block* block) : m_block(block) {}
    void Release() noexcept;

    Block* m_block = nullptr;
};

}  // namespace kestrine
