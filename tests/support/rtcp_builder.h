// SPDX-License-Identifier: Apache-2.0
#pragma once
// Small builders of RTCP packets for the tests. Each packet gets the length
// field that fits its bytes unless a test sets another one.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kestrine::test {

using Bytes = std::vector<uint8_t>;

// High byte first, the network order of RTCP fields.
inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, uint16_t(v >> 16));
    Put16(b, uint16_t(v));
}

// Header with the length field of `bodyBytes` bytes after it.
inline Bytes Header(uint8_t count, uint8_t type, size_t bodyBytes) {
    // The top two bits hold version 2 and the low five the count, so a count above 31 would spill
    // into the bits above it.
    Bytes b{uint8_t(0x80 | count), type};
    // The field counts 32-bit words less one, and the 4-byte header is that one: 8 body bytes give
    // 2. A remainder is dropped, so bodies should be multiples of 4.
    Put16(b, uint16_t(bodyBytes / 4));
    return b;
}

// Works on its own copy and changes only the field, not the number of bytes; the packet needs its
// 4 header bytes.
inline Bytes WithLengthField(Bytes packet, uint16_t length) {
    packet[2] = uint8_t(length >> 8);
    packet[3] = uint8_t(length);
    return packet;
}

struct Block {
    uint32_t ssrc;
    uint8_t fraction;
    uint32_t lost24;  // the 24 bits as they stand
    uint32_t jitter;
};

// Appends exactly 24 bytes, the size that Sr and Rr reckon with for each block.
inline void PutBlock(Bytes& b, const Block& block) {
    Put32(b, block.ssrc);
    b.push_back(block.fraction);
    // Bits above the low 24 are dropped; 0xFFFFFB goes out as FF FF FB.
    b.push_back(uint8_t(block.lost24 >> 16));
    b.push_back(uint8_t(block.lost24 >> 8));
    b.push_back(uint8_t(block.lost24));
    Put32(b, 0x11111111);  // highest sequence number
    Put32(b, block.jitter);
    Put32(b, 0x22222222);  // LSR
    Put32(b, 0x33333333);  // DLSR
}

inline Bytes Sr(uint32_t ssrc, uint32_t packets, uint32_t octets, std::initializer_list<Block> blocks = {}) {
    // 24 is the SSRC plus 20 bytes of sender info, so an SR has 28 bytes without blocks and 52
    // with one.
    Bytes b = Header(uint8_t(blocks.size()), 200, 24 + 24 * blocks.size());
    Put32(b, ssrc);
    Put32(b, 0xAAAAAAAA);  // NTP
    Put32(b, 0xBBBBBBBB);
    Put32(b, 0xCCCCCCCC);  // RTP timestamp
    Put32(b, packets);
    Put32(b, octets);
    for (const auto& block : blocks) PutBlock(b, block);
    return b;
}

inline Bytes Rr(uint32_t ssrc, std::initializer_list<Block> blocks = {}) {
    // Only the SSRC precedes the blocks: 8 bytes without any, 32 with one.
    Bytes b = Header(uint8_t(blocks.size()), 201, 4 + 24 * blocks.size());
    Put32(b, ssrc);
    for (const auto& block : blocks) PutBlock(b, block);
    return b;
}

struct Item {
    uint8_t type;
    std::string text;
};
struct Chunk {
    uint32_t ssrc;
    std::vector<Item> items;
};

inline Bytes ChunkBytes(const Chunk& chunk) {
    Bytes b;
    Put32(b, chunk.ssrc);
    for (const auto& item : chunk.items) {
        b.push_back(item.type);
        // Counts the text alone, without type and length bytes, and has room for at most 255.
        b.push_back(uint8_t(item.text.size()));
        b.insert(b.end(), item.text.begin(), item.text.end());
    }
    // This zero ends the item list and is written even if the chunk is already aligned, so 1 to 4
    // zero bytes follow the items. A chunk without items grows from 4 to 5 and then to 8 bytes.
    b.push_back(0);
    while (b.size() % 4) b.push_back(0);
    return b;
}

inline Bytes Sdes(std::initializer_list<Chunk> chunks) {
    Bytes body;
    for (const auto& chunk : chunks) {
        const Bytes c = ChunkBytes(chunk);
        body.insert(body.end(), c.begin(), c.end());
    }
    // Built after the body, whose size is known only once the chunks are padded.
    Bytes b = Header(uint8_t(chunks.size()), 202, body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes Bye(uint32_t ssrc) {
    Bytes b = Header(1, 203, 4);
    Put32(b, ssrc);
    return b;
}

inline Bytes App() {
    Bytes b = Header(0, 204, 8);
    Put32(b, 0x1234);
    b.insert(b.end(), {'n', 'a', 'm', 'e'});
    return b;
}

// The first n bytes, as a capture cut short holds them.
inline Bytes Truncated(Bytes bytes, size_t n) {
    // The packet's length field stays as it was. An n above the size would append zeros instead of
    // cutting.
    bytes.resize(n);
    return bytes;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace kestrine::test
