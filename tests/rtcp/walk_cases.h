// SPDX-License-Identifier: Apache-2.0
#pragma once
// Records with what the RTCP walk makes of them, one event a line, shared by
// the walk's tests and the look-ahead scan's, which must name the same rows.

#include <string>
#include <vector>

#include "tests/support/rtcp_builder.h"

namespace kestrine::test {

// `events` is the whole sequence in order, so an empty list means the walk reports nothing. SSRCs
// stand in hex without leading zeros (0x0B0B0B0B is B0B0B0B), the other numbers in decimal.
struct WalkCase {
    const char* what;
    Bytes data;       // the captured bytes (at most 500)
    // A value above data.size() makes a record whose end was not captured.
    uint32_t length;  // the record's length field; 0 means data.size()
    // "dump" gives the bytes at hand, while the line naming the packet's kind gives the size its
    // length field claims: 500 captured bytes of an 800-byte SR are "dump 500" and "sr 800". An
    // "rb" line holds two SSRCs, fraction lost, cumulative lost and jitter.
    std::vector<std::string> events;
};

inline Bytes Zeros(size_t n) { return Bytes(n, 0); }

// A packet of `type` of exactly `size` bytes, which the tables step over.
inline Bytes PacketOf(uint8_t type, size_t size) {
    Bytes b = Header(0, type, size - 4);
    b.resize(size, 0x5A);
    return b;
}
inline Bytes AppOf(size_t size) { return PacketOf(204, size); }

// Sent by reporter B, this block is expected as "rb A B 10 3 7".
inline const Block kBlock{0xA, 10, 3, 7};

// Packets as they come in one record.
inline std::vector<WalkCase> RecordCases() {
    return {
        {"RR with one block, then SDES with a CNAME of 9 bytes (52 bytes)",
         Cat({Rr(0xB, {kBlock}), Sdes({{0xB, {{1, "cname@x.y"}}}})}),
         0,
         {"dump 32", "rb A B 10 3 7", "rr 32", "dump 20", "chunk B 1=cname@x.y", "sdes 20"}},
        {"SR without blocks, length field 6",
         Sr(5, 100, 2000),
         0,
         {"dump 28", "rtp 5 100 2000", "sr 28", "rb 5 0 -1 -1 0"}},
        {"SR with two blocks: each row is the block's source, then the SR's sender",
         Sr(5, 1, 2, {{0xA, 0, 1, 2}, {0xB, 255, 4, 5}}),
         0,
         {"dump 76", "rtp 5 1 2", "sr 76", "rb A 5 0 1 2", "rb B 5 255 4 5"}},
        {"RR without blocks makes no call", Rr(7), 0, {"dump 8", "rr 8"}},
        {"APP is dumped and stepped over by its length, the SR after it is handled",
         Cat({App(), Sr(5, 1, 2)}),
         0,
         {"dump 12", "dump 28", "rtp 5 1 2", "sr 28", "rb 5 0 -1 -1 0"}},
        {"every RTCP packet is dumped, from a compound that starts with feedback; other types are not",
         Cat({PacketOf(205, 16), PacketOf(206, 12), PacketOf(207, 20), Rr(7, {kBlock}), PacketOf(192, 8),
              PacketOf(223, 8), PacketOf(224, 8), PacketOf(191, 8), Bye(9)}),
         0,
         {"dump 16", "dump 12", "dump 20", "dump 32", "rb A 7 10 3 7", "rr 32", "dump 8", "dump 8", "dump 8",
          "bye 8"}},
        {"cumulative lost 000005, FFFFFB and FFFFFF",
         Rr(1, {{2, 0, 0x000005, 0}, {3, 0, 0xFFFFFB, 0}, {4, 0, 0xFFFFFF, 0}}),
         0,
         {"dump 80", "rb 2 1 0 5 0", "rb 3 1 0 -5 0", "rb 4 1 0 -1 0", "rr 80"}},
        {"SDES with two chunks, the first with 10 bytes of items",
         Sdes({{0x1, {{1, "12345678"}}}, {0x2, {{2, "n"}}}}),
         0,
         {"dump 28", "chunk 1 1=12345678", "chunk 2 2=n", "sdes 28"}},
        {"the first chunk with 12 bytes of items",
         Sdes({{0x1, {{1, "12345"}, {7, "abc"}}}, {0x2, {{2, "n"}}}}),
         0,
         {"dump 32", "chunk 1 1=12345 7=abc", "chunk 2 2=n", "sdes 32"}},
        {"a chunk without items takes 8 bytes",
         Sdes({{0x1, {}}, {0x2, {{2, "n"}}}}),
         0,
         {"dump 20", "chunk 1", "chunk 2 2=n", "sdes 20"}},
        {"an item of length 0 is an empty text; of one type the last counts; type 9 is stepped over",
         Sdes({{0xC, {{3, ""}, {1, "x"}, {9, "zz"}, {1, "y"}}}}),
         0,
         {"dump 24", "chunk C 1=y 3=", "sdes 24"}},
        {"an item's text stops at its first zero byte",
         Sdes({{0xC, {{1, std::string("ab\0cd", 5)}}}}),
         0,
         {"dump 16", "chunk C 1=ab", "sdes 16"}},
        {"SDES with SC 0 is counted only", Header(0, 202, 4), 8, {"dump 4", "sdes 8"}},
        {"the last 4 bytes are never read as a packet", Cat({Bye(9), Header(0, 203, 0)}), 0, {"dump 8", "bye 8"}},
        {"but a fifth byte after them makes them a packet",
         Cat({Bye(9), Header(0, 203, 0), Zeros(1)}),
         0,
         {"dump 8", "bye 8", "dump 4", "bye 4"}},
        {"an RR with length field 256 is read as an RR",
         Cat({WithLengthField(Rr(0xB, {kBlock}), 256), Zeros(68)}),
         0,
         {"dump 100", "rb A B 10 3 7", "rr 1028"}},
    };
}

// Packets that do not hold what their counts say within their own size.
inline std::vector<WalkCase> MalformedCases() {
    Bytes srCountTwoLengthOne = Sr(5, 1, 2, {kBlock});
    // 0x82 is version 2 with count 2. The length field still says 52 bytes, while two blocks need
    // 28 + 48 = 76.
    srCountTwoLengthOne[0] = 0x82;
    Bytes rrCountTwoLengthOne = Rr(0xB, {kBlock});
    // Two blocks would need 8 + 48 = 56 bytes; the packet has 32.
    rrCountTwoLengthOne[0] = 0x82;
    Bytes sdesCountTwoLengthOne = Sdes({{0x1, {{1, "a"}}}});
    // The header and the one chunk fill all 12 bytes, so a second chunk would start where the
    // packet ends.
    sdesCountTwoLengthOne[0] = 0x82;
    Bytes byeCountTwo = Bye(9);
    // Two SSRCs need 12 bytes with the header; the packet has 8.
    byeCountTwo[0] = 0x82;
    // After the SSRC come the reason's length byte, 3, and its three letters, which end exactly at
    // byte 12.
    const Bytes byeWithReason = Cat({Header(1, 203, 8), Bytes{0, 0, 0, 9, 3, 'b', 'y', 'e'}});
    // The same 12 bytes, but the length byte asks for a fourth letter that would lie past the
    // packet's end.
    const Bytes byeReasonTooLong = Cat({Header(1, 203, 8), Bytes{0, 0, 0, 9, 4, 'b', 'y', 'e'}});
    // A packet is bad when its own size cannot hold what its header or items claim, even if the
    // record has more bytes. It then gives "dump" and "bad" and no rows, and the walk goes on
    // after the size in its length field, which is why the BYE behind it is still expected. Bytes
    // missing only from the capture do not make a packet bad, as the last row shows. In the
    // phantom row, the BYE's header read as a chunk would give the SSRC 81CB0001.
    return {
        {"SR with length field 0", Cat({Header(0, 200, 0), Bye(9)}), 0, {"dump 4", "bad 4", "dump 8", "bye 8"}},
        {"SR without blocks, length field 1: too short for its sender info",
         Cat({Truncated(WithLengthField(Sr(5, 100, 2000), 1), 8), Bye(9)}),
         16,
         {"dump 8", "bad 8", "dump 8", "bye 8"}},
        {"SR whose count says two blocks and whose length holds one: the RR after it is not read as its block",
         Cat({srCountTwoLengthOne, Rr(0x0B0B0B0B, {kBlock})}),
         0,
         {"dump 52", "bad 52", "dump 32", "rb A B0B0B0B 10 3 7", "rr 32"}},
        {"RR with length field 0: bad only, no longer an RR too",
         Cat({Header(1, 201, 0), Bye(9)}),
         0,
         {"dump 4", "bad 4", "dump 8", "bye 8"}},
        {"RR whose count says two blocks and whose length holds one",
         Cat({rrCountTwoLengthOne, Bye(9)}),
         0,
         {"dump 32", "bad 32", "dump 8", "bye 8"}},
        {"SDES with length field 0 and a chunk",
         Cat({Header(1, 202, 0), Bye(9)}),
         0,
         {"dump 4", "bad 4", "dump 8", "bye 8"}},
        {"SDES whose count says two chunks: the BYE after it is no phantom participant",
         Cat({sdesCountTwoLengthOne, Bye(0x01FF0000)}),
         0,
         {"dump 12", "bad 12", "dump 8", "bye 8"}},
        {"SDES whose text runs past its packet though it was captured",
         WithLengthField(Sdes({{0x1, {{1, "abcdefgh"}}}}), 2),
         0,
         {"dump 12", "bad 12"}},
        {"SDES whose next chunk lies past both its packet and the captured bytes: bad, not cut",
         sdesCountTwoLengthOne,
         0,
         {"dump 12", "bad 12"}},
        {"SDES with length field 0 and count 0 is an SDES",
         Cat({Header(0, 202, 0), Bye(9)}),
         0,
         {"dump 4", "sdes 4", "dump 8", "bye 8"}},
        {"BYE whose count says two SSRCs in 8 bytes",
         Cat({byeCountTwo, Bye(9)}),
         0,
         {"dump 8", "bad 8", "dump 8", "bye 8"}},
        {"BYE with a reason that fits", byeWithReason, 0, {"dump 12", "bye 12"}},
        {"BYE with a reason one byte too long", byeReasonTooLong, 0, {"dump 12", "bad 12"}},
        {"BYE whose reason length byte was not captured", Truncated(byeReasonTooLong, 8), 12, {"dump 8", "bye 12"}},
    };
}

// Records cut short: nothing outside the captured bytes is read.
inline std::vector<WalkCase> CutCases() {
    const Block block2{0xC, 20, 4, 9};
    const Bytes sdes = Sdes({{0x1, {{1, "a"}}}, {0x2, {{2, "bb"}}}});  // chunk 2 at 12, its zero byte at 20
    return {
        {"no header fits where the next packet would start", AppOf(500), 1000, {"dump 500"}},
        {"a packet longer than the captured bytes is dumped as far as it was captured",
         Cat({WithLengthField(Sr(5, 1, 2), 199), Zeros(472)}),
         2000,
         {"dump 500", "rtp 5 1 2", "sr 800", "rb 5 0 -1 -1 0"}},
        {"the work copy holds only captured bytes: the jitter of block 0 lies past them",
         Truncated(Cat({AppOf(460), Sr(5, 1, 2, {kBlock})}), 500),
         512,
         {"dump 460", "dump 40", "rtp 5 1 2", "sr 52", "rb A 5 10 3 0"}},
        {"an SR whose sender info was not captured whole adds no RTP sums",
         Truncated(Cat({AppOf(476), Sr(5, 1, 2, {kBlock})}), 500),
         528,
         {"dump 476", "dump 24", "sr 52", "rb 0 5 0 0 0"}},
        {"SR: block 1 not captured whole ends the walk; the SR and block 0 stay",
         Truncated(Cat({Sr(5, 1, 2, {kBlock, block2}), Bye(9)}), 70),
         84,
         {"dump 70", "rtp 5 1 2", "sr 76", "rb A 5 10 3 7"}},
        {"RR: block 1 not captured whole: still an RR, then the walk ends",
         Truncated(Cat({Rr(0xB, {kBlock, block2}), Bye(9)}), 50),
         64,
         {"dump 50", "rb A B 10 3 7", "rr 56"}},
        {"SDES: chunk 2 read whole", Truncated(sdes, 21), 0, {"dump 21", "chunk 1 1=a", "chunk 2 2=bb", "sdes 24"}},
        {"SDES: the zero byte after chunk 2's items is not captured",
         Truncated(sdes, 20),
         0,
         {"dump 20", "chunk 1 1=a", "sdes 24"}},
        {"SDES: chunk 2's text is cut", Truncated(sdes, 19), 0, {"dump 19", "chunk 1 1=a", "sdes 24"}},
        {"SDES: chunk 2's length byte is missing", Truncated(sdes, 17), 0, {"dump 17", "chunk 1 1=a", "sdes 24"}},
        {"SDES: chunk 2's type byte is missing", Truncated(sdes, 16), 0, {"dump 16", "chunk 1 1=a", "sdes 24"}},
        {"SDES: chunk 2's SSRC is cut", Truncated(sdes, 14), 0, {"dump 14", "chunk 1 1=a", "sdes 24"}},
    };
}

}  // namespace kestrine::test
