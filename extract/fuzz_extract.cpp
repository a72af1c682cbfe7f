// libFuzzer entry: the first byte picks the link type, the rest is the frame.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "extract/frame_extract.h"
#include "extract/fuzz_link_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    using namespace kestrine;
    const uint32_t linkType = kFuzzLinkTypes[data[0] % std::size(kFuzzLinkTypes)];
    ExtractedDatagram out;
    const auto frame = std::span<const uint8_t>(data, size).subspan(1);
    if (ExtractRtcp(linkType, frame, out) == ExtractStatus::Rtcp) {
        // The payload must lie inside the frame; reading every byte lets ASan check it.
        volatile uint8_t sink = 0;
        for (uint8_t b : out.payload) sink = sink ^ b;
        (void)sink;
    }
    return 0;
}
