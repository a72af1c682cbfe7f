// SPDX-License-Identifier: Apache-2.0
#include "capture/wire_protocol.h"

#include "capture/byte_reader.h"

namespace kestrine::wire {

// Packs and unpacks request codes and reply headers by shifting, so the bytes come out
// little-endian whatever the host's own order.
void EncodeRequest(uint32_t code, uint8_t (&out)[kRequestSize]) {
    for (size_t i = 0; i < kRequestSize; ++i) out[i] = uint8_t(code >> (8 * i));
}

bool DecodeRequest(std::span<const uint8_t> msg, uint32_t& code) {
    if (msg.size() != kRequestSize) return false;
    ByteReader r(msg);
    return r.ReadU32LE(code);
}

void EncodeReplyHeader(int32_t status, uint32_t count, std::span<uint8_t> out) {
    const uint32_t s = uint32_t(status);
    for (size_t i = 0; i < 4; ++i) {
        out[i] = uint8_t(s >> (8 * i));
        out[4 + i] = uint8_t(count >> (8 * i));
    }
}

bool DecodeReply(std::span<const uint8_t> msg, ReplyHeader& header, std::span<const uint8_t>& payload) {
    ByteReader r(msg);
    uint32_t status = 0, count = 0;
    r.ReadU32LE(status);
    r.ReadU32LE(count);
    // The count must match exactly: with a count of 32, a message of 40 bytes passes, one of 39 or
    // 41 does not. On failure header and payload stay untouched.
    if (!r.ok() || r.remaining() != count) return false;
    header.status = int32_t(status);
    header.count = count;
    payload = r.rest();
    return true;
}

}  // namespace kestrine::wire
