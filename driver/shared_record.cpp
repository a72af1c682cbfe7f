// SPDX-License-Identifier: Apache-2.0
#include "driver/shared_record.h"

#include <cstring>

#include "capture/captured_packet.h"

namespace kestrine {

SharedRecord SharedRecord::Make(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload) {
    RecordBuffer encoded;
    const size_t size = EncodeCapturedPacket(direction, length, timeUs, payload, encoded);
    std::shared_ptr<uint8_t[]> bytes = std::make_shared_for_overwrite<uint8_t[]>(size);
    std::memcpy(bytes.get(), encoded.data(), size);
    return SharedRecord(std::move(bytes), uint16_t(size));
}

}  // namespace kestrine
