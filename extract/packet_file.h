// SPDX-License-Identifier: Apache-2.0
#pragma once
// The frames of a pcap or pcapng file, in file order, with their link type,
// capture time and (pcapng) recorded direction.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "extract/block_input.h"
#include "extract/link_layer.h"

namespace kestrine {

struct RawFrame {
    uint32_t linkType = 0;
    uint64_t timeUs = 0;
    LinkDirection direction = LinkDirection::Unknown;  // from pcapng packet flags
    std::span<const uint8_t> bytes;                    // valid until the next Next()
};

class PacketFile {
public:
    // Reads the file header; null with a message when the input is not a
    // capture file this reader understands.
    static std::unique_ptr<PacketFile> Open(std::unique_ptr<BlockInput> input, std::string& error);

    // False at the end of the file or on an error (then error() is not empty).
    bool Next(RawFrame& out);
    // Back to the first frame; false (with error()) if the input cannot seek.
    bool Rewind();
    const std::string& error() const { return m_error; }
    // The error is a record cut short by the end of the input (a capture whose
    // writer was killed); every frame before it was read.
    bool truncated() const { return m_truncated; }

private:
    struct Interface {
        uint32_t linkType = 0;
        uint32_t snapLength = 0;
        uint8_t resolution = 6;  // pcapng if_tsresol
        int64_t offsetSeconds = 0;
    };

    explicit PacketFile(std::unique_ptr<BlockInput> input) : m_input(std::move(input)) {}
    bool ReadFileHeader();
    bool NextPcap(RawFrame& out);
    bool NextPcapng(RawFrame& out);
    // Handles one pcapng block; true with `out` filled when it was a packet.
    bool PcapngBlock(uint32_t type, std::span<const uint8_t> body, RawFrame& out);
    bool SectionHeader(std::span<const uint8_t> block);
    bool InterfaceDescription(std::span<const uint8_t> body);
    bool PacketBlock(std::span<const uint8_t> body, bool enhanced, RawFrame& out);
    bool SimplePacket(std::span<const uint8_t> body, RawFrame& out);
    bool Fail(const std::string& what);
    // A record cut short: the end of a file still being written, or damage.
    bool EndsEarly(size_t wanted);

    std::unique_ptr<BlockInput> m_input;
    bool m_pcapng = false;
    bool m_bigEndian = false;
    // pcap
    bool m_nanoseconds = false;
    uint32_t m_linkType = 0;
    // pcapng
    std::vector<Interface> m_interfaces;
    uint64_t m_lastTimeUs = 0;
    std::string m_error;
    bool m_truncated = false;
};

// Microseconds since the epoch from a pcapng timestamp; saturates instead of wrapping.
uint64_t PcapngTimeToMicros(uint64_t ticks, uint8_t resolution, int64_t offsetSeconds);
bool IsValidPcapngResolution(uint8_t resolution);

}  // namespace kestrine
