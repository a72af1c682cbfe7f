// SPDX-License-Identifier: Apache-2.0
#include "bench/support/model_device.h"

#include <algorithm>
#include <cstring>

#include "capture/captured_packet.h"

namespace kestrine::bench {

// Time stamps come from the absolute index, so a later call starting at first + count carries on
// the same timeline. With stepUs 2.5, record 3 is stamped 7, the fraction being dropped.
std::vector<std::vector<uint8_t>> ModelRecords(const rtcpgen::TrafficModel& model, uint64_t first, uint64_t count,
                                               double stepUs) {
    std::vector<std::vector<uint8_t>> records;
    records.reserve(count);
    rtcpgen::Compound compound;
    RecordBuffer buffer;
    for (uint64_t i = first; i < first + count; ++i) {
        model.Build(i, compound);
        const size_t n =
            EncodeCapturedPacket(compound.sent ? 1 : 0, uint32_t(compound.bytes.size()),
                                 uint64_t(double(i) * stepUs), compound.bytes, buffer);
        records.emplace_back(buffer.begin(), buffer.begin() + ptrdiff_t(n));
    }
    return records;
}

void ModelDevice::Queue(const std::vector<std::vector<uint8_t>>& records, size_t begin, size_t end) {
    // Spans hold offsets into m_bytes, so the bytes can be dropped only when no span is left.
    // Offsets also survive the reallocation an insert may cause, but a span from Front does not.
    if (m_queue.empty()) m_bytes.clear();
    for (size_t i = begin; i < end; ++i) {
        m_queue.push_back(Span{m_bytes.size(), records[i].size()});
        m_bytes.insert(m_bytes.end(), records[i].begin(), records[i].end());
    }
}

std::span<const uint8_t> ModelDevice::Front() const {
    return std::span<const uint8_t>(m_bytes).subspan(m_queue.front().offset, m_queue.front().size);
}

// An unknown code or an empty queue still succeeds, with zero bytes returned.
bool ModelDevice::IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned) {
    bytesReturned = 0;
    if (code != IOCTL_CAPTURE_READ || m_queue.empty()) return true;
    const std::span<const uint8_t> record = Front();
    // Popping removes only the span; the bytes stay in m_bytes, so `record` is still valid for the
    // copy. If `out` is too short, the rest of the record is lost.
    m_queue.pop_front();
    const size_t n = std::min(record.size(), out.size());
    std::memcpy(out.data(), record.data(), n);
    bytesReturned = uint32_t(n);
    return true;
}

// `out` must hold at least kMaxBatchBytes, because first() requires it.
ICaptureDevice::BatchRead ModelDevice::ReadBatch(std::span<uint8_t> out, uint32_t& bytesReturned) {
    bytesReturned = 0;
    if (!m_batches) return BatchRead::NotOffered;
    size_t used = 0;
    // A record is popped only once appended, so one that doesn't fit stays in front for the next
    // read.
    while (!m_queue.empty() && AppendBatchRecord(Front(), out.first(kMaxBatchBytes), used))
        m_queue.pop_front();
    bytesReturned = uint32_t(used);
    return BatchRead::Done;
}

}  // namespace kestrine::bench
