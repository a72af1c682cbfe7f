// SPDX-License-Identifier: Apache-2.0
#pragma once
// A classic pcap file (microsecond times) of cooked SLL2 frames.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace kestrine::rtcpgen {

class PcapWriter {
public:
    PcapWriter() = default;
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // False, with a message in `error`, when the file cannot be created.
    bool Open(const std::string& path, std::string& error);
    void Write(uint64_t timeUs, std::span<const uint8_t> frame);
    // Flushes and closes; false, with a message, when anything failed to write.
    bool Close(std::string& error);

private:
    std::FILE* m_file = nullptr;
    std::string m_path;
    std::vector<char> m_buffer;
};

}  // namespace kestrine::rtcpgen
