// SPDX-License-Identifier: Apache-2.0
#include "tests/support/scripted_device.h"

#include <algorithm>

#include "capture/captured_packet.h"

namespace kestrine::test {

Bytes RecordBytes(uint8_t direction, std::span<const uint8_t> payload, uint32_t length, uint32_t flow) {
    RecordBuffer buffer{};
    const size_t n = EncodeCapturedPacket(direction, length, 0, payload, buffer, flow);
    return Bytes(buffer.begin(), buffer.begin() + ptrdiff_t(n));
}

void ScriptedDevice::Queue(uint8_t direction, const Bytes& payload, uint32_t length, uint32_t flow) {
    QueueBytes(RecordBytes(direction, payload, length ? length : uint32_t(payload.size()), flow));
}

void ScriptedDevice::QueueBytes(Bytes bytes) { m_replies.push_back({true, std::move(bytes)}); }

void ScriptedDevice::QueueFailure() { m_replies.push_back({false, {}}); }

std::vector<uint32_t> ScriptedDevice::codes() const {
    std::vector<uint32_t> codes;
    for (const Request& r : m_requests) codes.push_back(r.code);
    return codes;
}

int ScriptedDevice::Count(uint32_t code) const {
    return int(
        std::count_if(m_requests.begin(), m_requests.end(), [code](const Request& r) { return r.code == code; }));
}

bool ScriptedDevice::IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned) {
    // Logged before the refusal check, so refused requests appear in codes() and Count() too. A
    // refused READ runs no hook and leaves the script untouched.
    m_requests.push_back({code, out.size()});
    bytesReturned = 0;
    if (refused.count(code)) return false;
    if (code != IOCTL_CAPTURE_READ) return true;
    // Before the look at the queue, so a reply the hook queues can answer this very read.
    if (onRead) onRead();
    // An empty queue is a success with 0 bytes, not a failure.
    if (m_replies.empty()) return true;
    Reply reply = std::move(m_replies.front());
    m_replies.pop_front();
    // The failure has already left the queue, so it fails one READ and the next one gets the reply
    // after it.
    if (!reply.ok) return false;
    // The copy is cut to the reader's room but the count below is not: a 600-byte reply to a
    // 520-byte buffer copies 520 and reports 600.
    std::copy_n(reply.bytes.begin(), std::min(reply.bytes.size(), out.size()), out.begin());
    bytesReturned = uint32_t(reply.bytes.size());
    return true;
}

ICaptureDevice::BatchRead ScriptedDevice::ReadBatch(std::span<uint8_t> out, uint32_t& bytesReturned) {
    bytesReturned = 0;
    if (!offersBatches) return BatchRead::NotOffered;
    m_requests.push_back({IOCTL_CAPTURE_READ_BATCH, out.size()});
    if (onRead) onRead();
    // Only a failure at the front fails the batch; it is used up and no record goes out with it.
    if (!m_replies.empty() && !m_replies.front().ok) {
        m_replies.pop_front();
        return BatchRead::Failed;
    }
    // As a service would: never more than a batch, whatever the room.
    const std::span<uint8_t> batch = out.first(std::min(out.size(), kMaxBatchBytes));
    size_t used = 0;
    // Stops in front of a failure and leaves it queued, so the next batched read meets it at the
    // front.
    for (size_t n = 0; n < recordsPerBatch && !m_replies.empty() && m_replies.front().ok; ++n) {
        // A record that does not fit stays queued for the next batch, which is why the pop comes
        // after the append.
        if (!AppendBatchRecord(m_replies.front().bytes, batch, used)) break;
        m_replies.pop_front();
    }
    // Without a record in the batch, or without room for one more size field, the flag stays set
    // for a later batch.
    if (malformNextBatch && used > 0 && used + kBatchSizeField <= batch.size()) {
        malformNextBatch = false;
        batch[used] = 200;  // a size field for more bytes than follow
        batch[used + 1] = 0;
        used += kBatchSizeField;
    }
    bytesReturned = uint32_t(used);
    return BatchRead::Done;
}

ICaptureDevice::StatsRead ScriptedDevice::ReadStats(CaptureStats& out) {
    if (!stats) return StatsRead::NotOffered;
    // Logged even when the code is refused, as in IoControl.
    m_requests.push_back({IOCTL_CAPTURE_STATS, kCaptureStatsSize});
    if (refused.count(IOCTL_CAPTURE_STATS)) return StatsRead::Failed;
    // A copy, so the same figures answer later reads until the test changes them.
    out = *stats;
    return StatsRead::Done;
}

ICaptureDevice::FlowsRead ScriptedDevice::ReadFlows(std::span<const uint32_t> ids, std::vector<FlowInfo>& out) {
    out.clear();
    if (!flows) return FlowsRead::NotOffered;
    m_requests.push_back({IOCTL_CAPTURE_FLOWS, ids.size() * kFlowEntrySize});
    if (refused.count(IOCTL_CAPTURE_FLOWS)) return FlowsRead::Failed;
    flowsAsked.insert(flowsAsked.end(), ids.begin(), ids.end());
    for (const uint32_t id : ids)
        for (const FlowInfo& flow : *flows)
            if (flow.id == id) out.push_back(flow);
    return FlowsRead::Done;
}

}  // namespace kestrine::test
