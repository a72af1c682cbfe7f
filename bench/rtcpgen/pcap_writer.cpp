// SPDX-License-Identifier: Apache-2.0
#include "bench/rtcpgen/pcap_writer.h"

#include <cerrno>
#include <cstring>

namespace kestrine::rtcpgen {
namespace {

constexpr uint32_t kLinkTypeLinuxSll2 = 276;

void Le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Closes the file when Close was not reached, for instance on an early return. Close sets m_file
// to null, which keeps the file from being closed twice; errors at this point go unreported.
PcapWriter::~PcapWriter() {
    if (m_file) std::fclose(m_file);
}

bool PcapWriter::Open(const std::string& path, std::string& error) {
    m_path = path;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    m_buffer.resize(1 << 20);
    // setvbuf has to come before the first write. The stream uses m_buffer until it is closed, so
    // the vector must not be resized or destroyed while the file is open.
    std::setvbuf(m_file, m_buffer.data(), _IOFBF, m_buffer.size());
    uint8_t header[24] = {};
    // Magic number for microsecond times, version 2.4, then eight zero bytes, the snapshot length
    // and the link type. Everything is stored little-endian whatever the host, and readers learn
    // the byte order from the magic.
    Le32(header, 0xA1B2C3D4);
    Le16(header + 4, 2);
    Le16(header + 6, 4);
    Le32(header + 16, 65535);
    Le32(header + 20, kLinkTypeLinuxSll2);
    std::fwrite(header, 1, sizeof header, m_file);
    return true;
}

void PcapWriter::Write(uint64_t timeUs, std::span<const uint8_t> frame) {
    uint8_t header[16];
    Le32(header, uint32_t(timeUs / 1000000));
    Le32(header + 4, uint32_t(timeUs % 1000000));
    // Captured length and original length are the same, because frames are written whole.
    Le32(header + 8, uint32_t(frame.size()));
    Le32(header + 12, uint32_t(frame.size()));
    std::fwrite(header, 1, sizeof header, m_file);
    std::fwrite(frame.data(), 1, frame.size(), m_file);
}

bool PcapWriter::Close(std::string& error) {
    // The error flag sticks from any earlier fwrite and has to be read before fclose ends the
    // stream. fclose then flushes what is still buffered, so its own result counts as well.
    const bool ok = std::ferror(m_file) == 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (ok && closed) return true;
    error = m_path + ": cannot write the file";
    return false;
}

}  // namespace kestrine::rtcpgen
