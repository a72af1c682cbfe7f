// SPDX-License-Identifier: Apache-2.0
#pragma once
// The reader of RTCP records from a capture file, with the direction rule and
// the rewinding that the service's replay needs.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "extract/capture_file_reader.h"
#include "extract/frame_extract.h"
#include "extract/packet_file.h"

namespace kestrine {

class CaptureFile final : public CaptureFileReader {
public:
    struct Counters {
        uint64_t frames = 0;           // every frame read
        uint64_t rtcp = 0;             // frames that yielded a record
        uint64_t unsupportedLink = 0;  // frames of a link type the extraction does not know
    };

    static std::unique_ptr<CaptureFile> Open(const std::string& path, DirectionRule rule, std::string& error);
    // Reads `fd` in order without seeking (Rewind fails on a pipe); takes `fd`.
    static std::unique_ptr<CaptureFile> OpenStream(int fd, const std::string& name, DirectionRule rule,
                                                   std::string& error);
    // Reads caller-owned bytes, which must outlive the reader.
    static std::unique_ptr<CaptureFile> FromMemory(std::span<const uint8_t> bytes, DirectionRule rule,
                                                   std::string& error);

    bool Next(ExtractedRecord& out) override;
    const std::string& error() const override { return m_file->error(); }
    bool truncated() const override { return m_file->truncated(); }
    // Back to the first record; false (with error()) when that fails.
    bool Rewind();
    const Counters& counters() const { return m_counters; }

private:
    CaptureFile(std::unique_ptr<PacketFile> file, DirectionRule rule)
        : m_file(std::move(file)), m_rule(std::move(rule)) {}

    std::unique_ptr<PacketFile> m_file;
    DirectionRule m_rule;
    Counters m_counters;
};

}  // namespace kestrine
