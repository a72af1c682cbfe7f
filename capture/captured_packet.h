// SPDX-License-Identifier: Apache-2.0
#pragma once
// The record that the capture service hands out for each captured RTCP datagram,
// and the control codes of the device. Multi-byte record fields are little-endian.
//
//  offset  width  field
//   0       1     direction: 0 received by the host, anything else sent by it
//   1       3     zero
//   4       4     length: bytes of the whole UDP payload (may exceed 500)
//   8       8     capture time, microseconds since the Unix epoch
//  16       4     flow: the service's id of the datagram's UDP flow
//                 (capture/flow_info.h), 0 when unknown
//  20       n     the first min(length, 500) bytes of the payload

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine {

constexpr uint32_t IOCTL_CAPTURE_START = 0x0012C810;
constexpr uint32_t IOCTL_CAPTURE_PAUSE = 0x0012C818;
constexpr uint32_t IOCTL_CAPTURE_READ = 0x0012C81C;
constexpr uint32_t IOCTL_CAPTURE_STOP = 0x0012C820;
// Function 0x209 by the same code rule: the oldest records that fit one reply,
// as a batch (below); a count of 0 means the queue is empty. A service that
// does not know the code answers EINVAL, and the records are read one at a time.
constexpr uint32_t IOCTL_CAPTURE_READ_BATCH = 0x0012C824;
// Function 0x20A: this client's counts (capture/capture_stats.h), 32 bytes. A
// service that does not know the code answers EINVAL.
constexpr uint32_t IOCTL_CAPTURE_STATS = 0x0012C828;
// Function 0x20B: as READ_BATCH, in the same format, up to kMaxBulkBytes. A
// client drains a fast capture in a quarter of the round trips, each of which
// waits for the service to be scheduled on a busy machine. A service that does
// not know the code, or whose socket cannot carry so large a message, answers
// EINVAL, and the client reads batches.
constexpr uint32_t IOCTL_CAPTURE_READ_BULK = 0x0012C82C;

constexpr size_t kRecordBufferSize = 520;
constexpr size_t kRecordHeaderSize = 20;
constexpr size_t kMaxRecordData = kRecordBufferSize - kRecordHeaderSize;  // 500

using RecordBuffer = std::array<uint8_t, kRecordBufferSize>;

// A decoded view of one record; `data` points into the buffer it was decoded
// from and holds the first min(length, 500) bytes, or fewer if the buffer was
// shorter than the record claimed.
struct CapturedPacket {
    uint8_t direction = 0;
    uint32_t length = 0;
    uint64_t timeUs = 0;
    uint32_t flow = 0;  // 0: unknown
    std::span<const uint8_t> data;

    bool sent() const { return direction != 0; }
};

// A batch: records back to back, each a 16-bit little-endian size and then the
// record's bytes exactly as a READ returns them; kMaxBatchBytes at most in all,
// which keeps every reply one reasonable socket message.
constexpr size_t kBatchSizeField = 2;
constexpr size_t kMaxBatchBytes = 65536;
constexpr size_t kMaxBulkBytes = 4 * kMaxBatchBytes;

// Walks the records of a batch. Stops for good at the end of the batch or at
// the first entry that does not fit the batch or is shorter than a record's
// header; malformed() then tells which.
class BatchRecords {
public:
    explicit BatchRecords(std::span<const uint8_t> batch) : m_rest(batch) {}
    // The next record; false at the end or on a malformed entry. `out.data`
    // views at most the first 500 bytes of the entry's data.
    bool Next(CapturedPacket& out);
    bool malformed() const { return m_malformed; }

private:
    std::span<const uint8_t> m_rest;
    bool m_malformed = false;
};

// Appends one record to a batch in `out` of which `used` bytes are taken;
// false, changing nothing, when it does not fit.
bool AppendBatchRecord(std::span<const uint8_t> record, std::span<uint8_t> out, size_t& used);

// Decodes a record of `recordBytes` bytes; false when it is shorter than its header.
bool DecodeCapturedPacket(std::span<const uint8_t> recordBytes, CapturedPacket& out);

// Encodes a record into `buffer`; returns the number of bytes written
// (20 + min(length, 500, payload.size())).
size_t EncodeCapturedPacket(uint8_t direction, uint32_t length, uint64_t timeUs, std::span<const uint8_t> payload,
                            RecordBuffer& buffer, uint32_t flow = 0);

}  // namespace kestrine
