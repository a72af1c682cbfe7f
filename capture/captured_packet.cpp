// SPDX-License-Identifier: Apache-2.0
#include "capture/captured_packet.h"

#include <algorithm>
#include <cstring>

#include "capture/byte_reader.h"

namespace kestrine {

// Turns capture records into CapturedPacket views and back, and packs records into batches.
// BatchRecords::Next cuts one size-prefixed entry off the batch and hands it to
// DecodeCapturedPacket; AppendBatchRecord writes the entries that Next walks. Decoding copies no
// payload, so a packet's data is good only while the bytes it came from are.
bool DecodeCapturedPacket(std::span<const uint8_t> recordBytes, CapturedPacket& out) {
    ByteReader r(recordBytes);
    uint8_t direction = 0;
    uint32_t length = 0;
    uint64_t timeUs = 0;
    uint32_t flow = 0;
    r.ReadU8(direction);
    r.Skip(3);
    r.ReadU32LE(length);
    r.ReadU64LE(timeUs);
    r.ReadU32LE(flow);
    if (!r.ok()) return false;
    // A length of 1200 in a full 520-byte record gives min(1200, 500, 500) = 500 bytes of data,
    // while `out.length` keeps 1200.
    const size_t n = std::min<size_t>({length, kMaxRecordData, r.remaining()});
    std::span<const uint8_t> data;
    r.ReadBytes(n, data);
    out.direction = direction;
    out.length = length;
    out.timeUs = timeUs;
    out.flow = flow;
    out.data = data;
    return true;
}

size_t EncodeCapturedPacket(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload,
                            RecordBuffer& buffer, uint32_t flow) {
    // Bytes 1 to 3 and the tail after a short payload are not written below; without this they
    // would keep an earlier record's bytes.
    buffer.fill(0);
    buffer[0] = direction;
    for (int i = 0; i < 4; ++i) buffer[4 + i] = uint8_t(length >> (8 * i));
    for (int i = 0; i < 8; ++i) buffer[8 + i] = uint8_t(timeUs >> (8 * i));
    for (int i = 0; i < 4; ++i) buffer[16 + i] = uint8_t(flow >> (8 * i));
    const size_t n = std::min<size_t>({length, kMaxRecordData, payload.size()});
    if (n > 0) std::memcpy(buffer.data() + kRecordHeaderSize, payload.data(), n);
    return kRecordHeaderSize + n;
}

bool BatchRecords::Next(CapturedPacket& out) {
    if (m_malformed || m_rest.empty()) return false;
    ByteReader r(m_rest);
    uint16_t size = 0;
    std::span<const uint8_t> record;
    // Of an entry, no more than a READ's buffer is decoded, as with single reads.
    if (!r.ReadU16LE(size) || !r.ReadBytes(size, record) ||
        !DecodeCapturedPacket(record.first(std::min(record.size(), kRecordBufferSize)), out)) {
        m_malformed = true;
        return false;
    }
    // Steps over the entry's whole stated size, even if only its first 520 bytes were decoded, so
    // the next call starts at a size field.
    m_rest = r.rest();
    return true;
}

bool AppendBatchRecord(std::span<const uint8_t> record, std::span<uint8_t> out, size_t& used) {
    // The subtraction cannot wrap, as `used > out.size()` is ruled out first. With 100 bytes left,
    // a 98-byte record just fits and a 99-byte one does not.
    if (record.size() > 0xFFFF || used > out.size() || kBatchSizeField + record.size() > out.size() - used)
        return false;
    out[used] = uint8_t(record.size());
    out[used + 1] = uint8_t(record.size() >> 8);
    if (!record.empty()) std::memcpy(out.data() + used + kBatchSizeField, record.data(), record.size());
    used += kBatchSizeField + record.size();
    return true;
}

}  // namespace kestrine
