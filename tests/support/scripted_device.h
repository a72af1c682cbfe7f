// SPDX-License-Identifier: Apache-2.0
#pragma once
// A capture device whose replies the test writes: records, failures and odd
// replies to READ, handed out one to a READ or several to a batched read. It
// logs every request, refuses the codes it is told to, and runs a hook inside
// each read (a modal box's event loop, say).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "capture/capture_device.h"
#include "capture/captured_packet.h"

namespace kestrine::test {

using Bytes = std::vector<uint8_t>;

// A record holding `payload` as the service hands it out: `length` is the
// whole datagram's length, of which the record keeps the first 500 bytes.
Bytes RecordBytes(uint8_t direction, std::span<const uint8_t> payload, uint32_t length, uint32_t flow = 0);

class ScriptedDevice : public ICaptureDevice {
public:
    struct Request {
        uint32_t code;  // IOCTL_CAPTURE_READ_BATCH for a batched read
        size_t room;    // the size of the buffer it offered
    };

    // The replies to READ, oldest first; an empty script is an empty queue.
    // A record of `payload`, a datagram of `length` bytes (0: the payload's size).
    void Queue(uint8_t direction, const Bytes& payload, uint32_t length = 0, uint32_t flow = 0);
    // Any bytes as one reply. It claims all of them returned, even when fewer
    // fit the reader's buffer.
    void QueueBytes(Bytes bytes);
    // A failed READ; in batches, the records before it go out, then the next
    // batched read fails.
    void QueueFailure();
    size_t queued() const { return m_replies.size(); }

    // How it answers.
    std::set<uint32_t> refused;         // these codes fail, READ included
    bool offersBatches = false;         // false: ReadBatch is NotOffered, and no request is logged
    size_t recordsPerBatch = SIZE_MAX;  // at most, besides what fits
    bool malformNextBatch = false;      // the next batch with records ends in an entry cut short
    std::function<void()> onRead;       // runs inside each read, single or batched, before its reply
    std::optional<CaptureStats> stats;  // STATS's reply; none: NotOffered, and no request is logged
    std::optional<std::vector<FlowInfo>> flows;  // FLOWS's answers; none: NotOffered, and no request is logged
    std::vector<uint32_t> flowsAsked;            // the ids FLOWS requests named, in order

    // What it was asked, in order.
    const std::vector<Request>& requests() const { return m_requests; }
    std::vector<uint32_t> codes() const;
    int Count(uint32_t code) const;

    bool IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned) override;
    BatchRead ReadBatch(std::span<uint8_t> out, uint32_t& bytesReturned) override;
    StatsRead ReadStats(CaptureStats& out) override;
    FlowsRead ReadFlows(std::span<const uint32_t> ids, std::vector<FlowInfo>& out) override;

private:
    struct Reply {
        bool ok;
        Bytes bytes;
    };
    std::deque<Reply> m_replies;
    std::vector<Request> m_requests;
};

}  // namespace kestrine::test
