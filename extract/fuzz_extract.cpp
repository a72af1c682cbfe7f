// SPDX-License-Identifier: Apache-2.0
// libFuzzer entry: the first byte picks the link type, the rest is the frame.
// Any payload the extraction hands back lies inside the frame, an accepted one
// passes the RTCP rule, and the direction rule gives 0 or 1.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>

#include "extract/frame_extract.h"
#include "extract/fuzz_link_types.h"

namespace {

using namespace kestrine;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Compared as addresses: the payload may point anywhere if the extraction is wrong.
bool Inside(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
    const std::less_equal<const uint8_t*> notAfter;
    return notAfter(whole.data(), part.data()) && notAfter(part.data() + part.size(), whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint32_t linkType = kFuzzLinkTypes[data[0] % std::size(kFuzzLinkTypes)];
    ExtractedDatagram out;
    const auto frame = std::span<const uint8_t>(data, size).subspan(1);
    const ExtractStatus status = ExtractRtcp(linkType, frame, out);
    if (!out.payload.empty()) Check(Inside(out.payload, frame));
    if (status == ExtractStatus::NotRtcp) Check(out.verdict != RtcpVerdict::Rtcp);
    if (status != ExtractStatus::Rtcp) return 0;

    Check(out.verdict == RtcpVerdict::Rtcp && CheckRtcp(out.payload) == RtcpVerdict::Rtcp);
    // With no addresses to go by only the link layer's word makes a datagram
    // sent; the user's list of local addresses overrides it.
    const bool outbound = out.linkDirection == LinkDirection::Outbound;
    Check(DirectionRule{}.Decide(out.linkDirection, out.source) == (outbound ? 1 : 0));
    Check(DirectionRule{{out.source}, {}}.Decide(out.linkDirection, out.source) == 1);
    // Reading every byte lets ASan see a payload that runs past the frame.
    volatile uint8_t sink = 0;
    for (uint8_t b : out.payload) sink = sink ^ b;
    (void)sink;
    return 0;
}
