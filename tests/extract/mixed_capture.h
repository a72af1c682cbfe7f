// SPDX-License-Identifier: Apache-2.0
#pragma once
// A pcapng file of our own making that mixes link types, VLAN tags, IPv6,
// fragments, non-RTCP UDP and blocks to skip, with the records it must yield.

#include <string>
#include <vector>

#include "tests/extract/frames.h"

namespace kestrine::test {

struct ExpectedRecord {
    uint8_t direction;
    uint64_t timeUs;
    Bytes payload;
    std::string source;  // the datagram's source address
};

struct MixedCapture {
    Bytes file;
    std::vector<ExpectedRecord> records;
    size_t frames;  // packet blocks in the file, records or not
};

MixedCapture MakeMixedCapture();

}  // namespace kestrine::test
