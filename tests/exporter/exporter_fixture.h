// SPDX-License-Identifier: Apache-2.0
#pragma once
// The monitor core fed records straight, and the lines of its page.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "capture/captured_packet.h"
#include "monitor/monitor_core.h"
#include "tests/support/rtcp_builder.h"

namespace kestrine::test {

struct FedMonitor : MonitorCore {
    void Feed(bool sent, const Bytes& data, uint64_t timeUs = 0) {
        CapturedPacket record;
        record.direction = sent ? 1 : 0;
        record.timeUs = timeUs;
        record.length = uint32_t(data.size());
        record.data = data;
        HandleRecord(record);
    }
};

// An SR with its own NTP time (in seconds) and RTP timestamp, so that the
// sender's clock rate can be measured.
inline Bytes SrAt(uint32_t ssrc, double ntpSeconds, uint32_t rtp) {
    Bytes b = Sr(ssrc, 1, 100);
    const uint64_t ntp = uint64_t(ntpSeconds * 4294967296.0);
    Bytes fields;
    Put32(fields, uint32_t(ntp >> 32));
    Put32(fields, uint32_t(ntp));
    Put32(fields, rtp);
    std::copy(fields.begin(), fields.end(), b.begin() + 8);
    return b;
}

// An RR with one block whose extended highest sequence number, LSR and DLSR
// are given, as the builder's fixed ones are not.
inline Bytes RrAt(uint32_t reporter, Block block, uint32_t highest, uint32_t lsr, uint32_t dlsr) {
    Bytes b = Rr(reporter, {block});
    Bytes fields;
    Put32(fields, highest);
    Put32(fields, block.jitter);
    Put32(fields, lsr);
    Put32(fields, dlsr);
    std::copy(fields.begin(), fields.end(), b.begin() + 16);
    return b;
}

inline std::vector<std::string> Lines(const std::string& page) {
    std::vector<std::string> lines;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The sample lines of one metric, in page order.
inline std::vector<std::string> Samples(const std::string& page, const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(page))
        if (line.rfind(name + "{", 0) == 0 || line.rfind(name + " ", 0) == 0) found.push_back(line);
    return found;
}

}  // namespace kestrine::test
