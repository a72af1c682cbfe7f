// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reads a pcap or pcapng file and yields the RTCP records in it, with the same
// extraction the live service uses. Shared by norveld's -r mode and the tools.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "capture/flow_info.h"

namespace kestrine {

// One accepted datagram. `payload` is the whole UDP payload (its size is
// `length`); it stays valid until the next call to Next().
struct ExtractedRecord {
    uint8_t direction = 0;  // 1 sent by the host, 0 received
    uint32_t length = 0;
    uint64_t timeUs = 0;  // capture time, microseconds since the Unix epoch
    std::span<const uint8_t> payload;
    // The datagram's two ends as the direction reads them; no id and no
    // interface name.
    FlowInfo flow;
};

class CaptureFileReader {
public:
    virtual ~CaptureFileReader() = default;
    // Null on failure, with a message for the user in `error`.
    static std::unique_ptr<CaptureFileReader> Open(const std::string& path, std::string& error);
    // Reads a capture from `fd` in order, never seeking, so a pipe or standard
    // input will do; takes `fd`. `name` stands for it in messages.
    static std::unique_ptr<CaptureFileReader> OpenStream(int fd, const std::string& name, std::string& error);
    // The next RTCP record in file order; false at the end of the file or on a
    // read error (then error() is not empty).
    virtual bool Next(ExtractedRecord& out) = 0;
    virtual const std::string& error() const = 0;
    // The error is the input ending in the middle of a record; the records
    // before it were all read.
    virtual bool truncated() const { return false; }
};

}  // namespace kestrine
