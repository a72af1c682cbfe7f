// SPDX-License-Identifier: Apache-2.0
// Writes the planted exchange (planted_records.h) as a classic pcap of Linux
// cooked v2 frames, packet type 4 (outgoing) for what this host sent, so that
// the capture's own headers carry each record's direction:
//   make_quality_capture OUT.pcap
// tests/data/quality-planted.pcap was made this way; a test makes it again
// and compares the bytes.

#include <cstdio>
#include <vector>

#include "tests/quality/planted_records.h"

namespace {

using kestrine::test::Bytes;
using kestrine::test::Put16;
using kestrine::test::Put32;

constexpr uint32_t kLinkTypeLinuxSll2 = 276;
constexpr uint8_t kSllHost = 0;
constexpr uint8_t kSllOutgoing = 4;
constexpr uint8_t kHostAddress[4] = {192, 0, 2, 1};  // documentation ranges only
constexpr uint8_t kPeerAddress[4] = {192, 0, 2, 2};
constexpr uint16_t kRtcpPort = 5001;

void PutLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutLe16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void PutAddress(Bytes& b, const uint8_t (&address)[4]) {
    for (const uint8_t byte : address) b.push_back(byte);
}

uint16_t IpChecksum(const Bytes& b, size_t from) {
    uint32_t sum = 0;
    for (size_t i = from; i + 1 < from + 20; i += 2) sum += uint32_t(b[i] << 8 | b[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

Bytes CookedFrame(const kestrine::test::planted::Record& record, uint16_t id) {
    Bytes f;
    Put16(f, 0x0800);  // IPv4
    Put16(f, 0);       // reserved
    Put32(f, 2);       // interface index
    Put16(f, 1);       // ARPHRD_ETHER
    f.push_back(record.sent ? kSllOutgoing : kSllHost);
    f.push_back(6);  // address length
    for (const uint8_t byte : {0x02, 0, 0, 0, 0, record.sent ? 1 : 2, 0, 0}) f.push_back(uint8_t(byte));
    const size_t ip = f.size();
    const uint16_t udpLength = uint16_t(8 + record.bytes.size());
    f.push_back(0x45);
    f.push_back(0);
    Put16(f, uint16_t(20 + udpLength));
    Put16(f, id);
    Put16(f, 0x4000);  // don't fragment
    f.push_back(64);   // TTL
    f.push_back(17);   // UDP
    Put16(f, 0);
    PutAddress(f, record.sent ? kHostAddress : kPeerAddress);
    PutAddress(f, record.sent ? kPeerAddress : kHostAddress);
    const uint16_t sum = IpChecksum(f, ip);
    f[ip + 10] = uint8_t(sum >> 8);
    f[ip + 11] = uint8_t(sum);
    Put16(f, kRtcpPort);
    Put16(f, kRtcpPort);
    Put16(f, udpLength);
    Put16(f, 0);  // no UDP checksum
    f.insert(f.end(), record.bytes.begin(), record.bytes.end());
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_quality_capture OUT.pcap\n");
        return 2;
    }
    Bytes file;
    PutLe32(file, 0xA1B2C3D4);  // microsecond times
    PutLe16(file, 2);
    PutLe16(file, 4);
    PutLe32(file, 0);  // time zone
    PutLe32(file, 0);  // accuracy
    PutLe32(file, 65535);
    PutLe32(file, kLinkTypeLinuxSll2);
    uint16_t id = 1;
    for (const auto& record : kestrine::test::planted::Records()) {
        const Bytes frame = CookedFrame(record, id++);
        const uint64_t us = kestrine::test::planted::kFirstUs + record.timeUs;
        PutLe32(file, uint32_t(us / 1'000'000));
        PutLe32(file, uint32_t(us % 1'000'000));
        PutLe32(file, uint32_t(frame.size()));
        PutLe32(file, uint32_t(frame.size()));
        file.insert(file.end(), frame.begin(), frame.end());
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
