// SPDX-License-Identifier: Apache-2.0
#pragma once
// One request of the device protocol, answered from the client's record queue.

#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/captured_packet.h"
#include "driver/record_queue.h"
#include "driver/service_flows.h"
#include "capture/wire_protocol.h"

namespace kestrine {

// Room for the largest reply: a bulk read of records.
constexpr size_t kMaxReplySize = wire::kReplyHeaderSize + kMaxBulkBytes;

// An EINVAL reply, as to a request the service does not know.
size_t RefuseRequest(std::span<uint8_t, kMaxReplySize> reply);
// Writes the reply to `request` into `reply`, which holds kMaxReplySize bytes,
// and returns its size. Anything but a known 4-byte request, or a FLOWS
// request with its ids (capture/flow_info.h), is answered with EINVAL.
size_t HandleRequest(std::span<const uint8_t> request, RecordQueue& queue, const ServiceFlows& flows,
                     std::span<uint8_t, kMaxReplySize> reply);

}  // namespace kestrine
