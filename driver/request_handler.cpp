// SPDX-License-Identifier: Apache-2.0
#include "driver/request_handler.h"

#include <algorithm>
#include <cerrno>

#include "capture/capture_stats.h"
#include "capture/captured_packet.h"

namespace kestrine {
namespace {

// Turns one request into one queue or flow operation and builds the reply in the caller's buffer:
// a header with status and payload size, then the payload. Small replies are copied in by Reply,
// while batches and flow entries are written in place behind the space left for the header. The
// payload given to Reply must fit behind that header.
size_t Reply(int32_t status, std::span<const uint8_t> payload, std::span<uint8_t, kMaxReplySize> reply) {
    wire::EncodeReplyHeader(status, uint32_t(payload.size()), reply);
    std::copy(payload.begin(), payload.end(), reply.begin() + wire::kReplyHeaderSize);
    return wire::kReplyHeaderSize + payload.size();
}

}  // namespace

size_t RefuseRequest(std::span<uint8_t, kMaxReplySize> reply) { return Reply(EINVAL, {}, reply); }

size_t HandleRequest(std::span<const uint8_t> request, RecordQueue& queue, const ServiceFlows& flows,
                     std::span<uint8_t, kMaxReplySize> reply) {
    uint32_t code = 0;
    // FLOWS is picked out first because its ids follow the code, while the other requests are the
    // code alone. With no ids it succeeds with an empty payload.
    if (request.size() >= wire::kRequestSize &&
        wire::DecodeRequest(request.first(wire::kRequestSize), code) && code == IOCTL_CAPTURE_FLOWS) {
        size_t size = 0;
        if (!flows.Answer(request.subspan(wire::kRequestSize), reply.subspan(wire::kReplyHeaderSize), size))
            return Reply(EINVAL, {}, reply);
        // Written last, as the size is known only once the entries are in place.
        wire::EncodeReplyHeader(0, uint32_t(size), reply);
        return wire::kReplyHeaderSize + size;
    }
    if (!wire::DecodeRequest(request, code)) return Reply(EINVAL, {}, reply);
    switch (code) {
        case IOCTL_CAPTURE_START:
            queue.Start();
            return Reply(0, {}, reply);
        case IOCTL_CAPTURE_PAUSE:
            queue.Pause();
            return Reply(0, {}, reply);
        case IOCTL_CAPTURE_STOP:
            queue.Stop();
            return Reply(0, {}, reply);
        case IOCTL_CAPTURE_READ: {
            RecordBuffer record;
            // An empty queue gives size 0, which goes out as status 0 with no payload, not as an
            // error.
            const size_t size = queue.Pop(record);
            return Reply(0, std::span<const uint8_t>(record.data(), size), reply);
        }
        case IOCTL_CAPTURE_STATS: {
            uint8_t stats[kCaptureStatsSize];
            EncodeCaptureStats(queue.Stats(), stats);
            return Reply(0, stats, reply);
        }
        case IOCTL_CAPTURE_READ_BATCH: {
            // Straight into the reply, behind the header written last.
            const size_t size = queue.PopBatch(reply.subspan(wire::kReplyHeaderSize, kMaxBatchBytes));
            wire::EncodeReplyHeader(0, uint32_t(size), reply);
            return wire::kReplyHeaderSize + size;
        }
        case IOCTL_CAPTURE_READ_BULK: {
            // kMaxReplySize is the header plus kMaxBulkBytes, so this span reaches exactly to the
            // end of the reply.
            const size_t size = queue.PopBatch(reply.subspan(wire::kReplyHeaderSize, kMaxBulkBytes));
            wire::EncodeReplyHeader(0, uint32_t(size), reply);
            return wire::kReplyHeaderSize + size;
        }
        default:
            return Reply(EINVAL, {}, reply);
    }
}

}  // namespace kestrine
