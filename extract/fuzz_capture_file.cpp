// SPDX-License-Identifier: Apache-2.0
// libFuzzer entry: any bytes as a capture file, read to its end, rewound and
// read again. Every record's payload lies inside the file's bytes and passes
// the RTCP rule, its length covers the payload, its direction is 0 or 1, and
// the rewound file yields the same records and the same ending.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "extract/capture_file.h"

namespace {

using namespace kestrine;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Compared as addresses: the payload may point anywhere if the reader is wrong.
bool Inside(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
    const std::less_equal<const uint8_t*> notAfter;
    return notAfter(whole.data(), part.data()) && notAfter(part.data() + part.size(), whole.data() + whole.size());
}

struct Record {
    uint8_t direction = 0;
    uint32_t length = 0;
    uint64_t timeUs = 0;
    std::vector<uint8_t> payload;
    bool operator==(const Record&) const = default;
};

struct Pass {
    std::vector<Record> records;
    std::string error;
    CaptureFile::Counters counters;
};

Pass ReadAll(CaptureFile& file, std::span<const uint8_t> bytes) {
    Pass pass;
    ExtractedRecord r;
    while (file.Next(r)) {
        Check(Inside(r.payload, bytes) && CheckRtcp(r.payload) == RtcpVerdict::Rtcp);
        Check(r.direction <= 1 && r.length >= r.payload.size());
        pass.records.push_back({r.direction, r.length, r.timeUs, {r.payload.begin(), r.payload.end()}});
    }
    pass.error = file.error();
    pass.counters = file.counters();
    Check(pass.counters.rtcp == pass.records.size() && pass.counters.frames >= pass.counters.rtcp);
    return pass;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    std::string error;
    auto file = CaptureFile::FromMemory(bytes, {}, error);
    if (!file) return 0;
    const Pass first = ReadAll(*file, bytes);
    Check(file->Rewind());
    const Pass again = ReadAll(*file, bytes);
    Check(again.records == first.records && again.error == first.error);
    Check(again.counters.frames == first.counters.frames &&
          again.counters.unsupportedLink == first.counters.unsupportedLink);
    return 0;
}
