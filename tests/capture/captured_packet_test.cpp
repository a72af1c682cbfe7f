// SPDX-License-Identifier: Apache-2.0
#include "capture/captured_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture/wire_protocol.h"

namespace kestrine {
namespace {

// Checks the byte forms of captured records, four-byte requests and replies. The record tests
// encode into a RecordBuffer and decode a chosen part of it, so a claimed length can differ from
// the bytes at hand. The message tests decode a valid message and then ones of the wrong length,
// which must be refused.
TEST(CapturedPacket, RoundTripKeepsFieldsAndCutsDataAt500) {
    std::vector<uint8_t> payload(600);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i);
    RecordBuffer buffer;
    const size_t n = EncodeCapturedPacket(7, 600, 0x0102030405060708ull, payload, buffer);
    ASSERT_EQ(n, 520u);

    CapturedPacket p;
    ASSERT_TRUE(DecodeCapturedPacket(std::span(buffer.data(), n), p));
    EXPECT_EQ(p.direction, 7);
    EXPECT_TRUE(p.sent());
    EXPECT_EQ(p.length, 600u);
    EXPECT_EQ(p.timeUs, 0x0102030405060708ull);
    ASSERT_EQ(p.data.size(), 500u);
    EXPECT_EQ(p.data[499], uint8_t(499));
}

// 28 bytes are the 20-byte header and 8 of data, so data ends there while length still reports the
// claimed 400. At 19 bytes the header itself is incomplete and decoding fails.
TEST(CapturedPacket, DecodeNeverReadsPastTheBytesGiven) {
    RecordBuffer buffer;
    const uint8_t payload[8] = {0x80, 0xC9, 0, 1, 1, 2, 3, 4};
    EncodeCapturedPacket(0, 400, 0, payload, buffer);  // claims 400, carries 8
    CapturedPacket p;
    ASSERT_TRUE(DecodeCapturedPacket(std::span(buffer.data(), 28), p));
    EXPECT_EQ(p.length, 400u);
    EXPECT_EQ(p.data.size(), 8u);
    EXPECT_FALSE(p.sent());
    EXPECT_FALSE(DecodeCapturedPacket(std::span(buffer.data(), 19), p));
}

TEST(WireProtocol, RequestsMustBeExactlyFourBytes) {
    uint8_t req[4];
    wire::EncodeRequest(IOCTL_CAPTURE_READ, req);
    uint32_t code = 0;
    ASSERT_TRUE(wire::DecodeRequest(req, code));
    EXPECT_EQ(code, IOCTL_CAPTURE_READ);
    const uint8_t five[5] = {};
    EXPECT_FALSE(wire::DecodeRequest(five, code));
    EXPECT_FALSE(wire::DecodeRequest(std::span(req, 3), code));
}

// An eight-byte header and a count of 2 need ten bytes: nine fall short of the count, and seven do
// not even hold the header.
TEST(WireProtocol, ReplyCountMustMatchItsLength) {
    uint8_t msg[10] = {};
    wire::EncodeReplyHeader(0, 2, msg);
    wire::ReplyHeader h;
    std::span<const uint8_t> payload;
    EXPECT_TRUE(wire::DecodeReply(msg, h, payload));
    EXPECT_EQ(payload.size(), 2u);
    EXPECT_FALSE(wire::DecodeReply(std::span(msg, 9), h, payload));
    EXPECT_FALSE(wire::DecodeReply(std::span(msg, 7), h, payload));
}

}  // namespace
}  // namespace kestrine
