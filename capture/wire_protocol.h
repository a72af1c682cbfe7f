// SPDX-License-Identifier: Apache-2.0
#pragma once
// Messages exchanged over the device socket (SOCK_SEQPACKET, one message each way
// per request).
//
// Request: exactly 4 bytes, the control code as uint32 little-endian.
// Reply:   int32 LE status (0 success, else a positive errno value),
//          uint32 LE bytes-returned count, then exactly that many bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine::wire {

constexpr size_t kRequestSize = 4;
constexpr size_t kReplyHeaderSize = 8;
// The largest payload of a reply to one of the four basic requests.
constexpr size_t kMaxReplyPayload = 520;

struct ReplyHeader {
    int32_t status = 0;
    uint32_t count = 0;
};

void EncodeRequest(uint32_t code, uint8_t (&out)[kRequestSize]);
// Reads a request; false unless it is exactly 4 bytes.
bool DecodeRequest(std::span<const uint8_t> msg, uint32_t& code);

// Writes the reply header into the first 8 bytes of `out` (which must hold them).
void EncodeReplyHeader(int32_t status, uint32_t count, std::span<uint8_t> out);
// Reads a whole reply; false when it is shorter than its header or its length
// disagrees with its count. `payload` then views the bytes after the header.
bool DecodeReply(std::span<const uint8_t> msg, ReplyHeader& header, std::span<const uint8_t>& payload);

}  // namespace kestrine::wire
