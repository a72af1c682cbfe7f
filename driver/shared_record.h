// SPDX-License-Identifier: Apache-2.0
#pragma once
// One record in the form a READ hands it out, written once and shared by every
// client queue that holds it: a queue keeps a pointer, not a copy.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kestrine {

class SharedRecord {
public:
    SharedRecord() = default;
    // The record of a datagram of `length` bytes whose first bytes are `payload`.
    static SharedRecord Make(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload);

    std::span<const uint8_t> bytes() const { return {m_bytes.get(), m_size}; }
    explicit operator bool() const { return m_bytes != nullptr; }

private:
    SharedRecord(std::shared_ptr<const uint8_t[]> bytes, uint16_t size) : m_bytes(std::move(bytes)), m_size(size) {}

    // One allocation each: the count and the bytes together, sized to the record.
    std::shared_ptr<const uint8_t[]> m_bytes;
    uint16_t m_size = 0;
};

}  // namespace kestrine
