// SPDX-License-Identifier: Apache-2.0
#include "driver/shared_record.h"

#include <cstring>
#include <new>

#include "capture/captured_packet.h"

namespace kestrine {

SharedRecord SharedRecord::Make(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload,
                                uint32_t flow) {
    RecordBuffer encoded;
    const size_t size = EncodeCapturedPacket(direction, length, timeUs, payload, encoded, flow);
    void* memory = ::operator new(sizeof(Block) + size);
    Block* block = new (memory) Block;
    block->size = uint16_t(size);
    std::memcpy(static_cast<void*>(block + 1), encoded.data(), size);
    return SharedRecord(block);
}

void SharedRecord::Release() noexcept {
    if (!m_block) return;
    // The last holder frees it; acquire-release so that it sees every other holder done with the bytes.
    if (m_block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->~Block();
        ::operator delete(m_block);
    }
    m_block = nullptr;
}

}  // namespace kestrine
