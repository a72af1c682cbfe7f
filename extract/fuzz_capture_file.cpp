// libFuzzer entry: any bytes as a capture file, read to its end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "extract/capture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto file = kestrine::CaptureFile::FromMemory(std::span<const uint8_t>(data, size), {}, error);
    if (!file) return 0;
    kestrine::ExtractedRecord record;
    volatile uint8_t sink = 0;
    while (file->Next(record))
        for (uint8_t b : record.payload) sink = sink ^ b;
    (void)sink;
    return 0;
}
