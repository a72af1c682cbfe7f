// SPDX-License-Identifier: Apache-2.0
#include "bench/rtcpgen/frames.h"

#include <cstddef>
#include <initializer_list>

namespace kestrine::rtcpgen {
namespace {

// One byte at a time: the compiler takes the inserting of a short list for an overflow.
void Append(std::vector<uint8_t>& b, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t v : bytes) b.push_back(v);
}

constexpr uint8_t kHost[4] = {198, 51, 100, 10};
constexpr uint8_t kSllOutgoing = 4;
constexpr uint8_t kSllHost = 0;

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// Internet checksum of an IPv4 header: big-endian 16-bit words are summed, the carries folded back
// in until none is left, and the result complemented. The header's own checksum field must be zero
// while this runs, and size must be even, since a last odd byte would not be counted.
uint16_t Checksum(const uint8_t* header, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += uint32_t(header[i] << 8 | header[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

}  // namespace

// Four consecutive streams share a port, and ports repeat after 64 streams: streams 0 to 3 give
// 30001, 4 to 7 give 30003, 60 to 63 give 30031, and 64 is back at 30001.
uint16_t RtcpPort(uint32_t stream) { return uint16_t(kRtcpPortFirst + 2 * (stream / 4 % kRtcpPorts)); }

void CookedFrame(const Compound& compound, std::vector<uint8_t>& out) {
    out.clear();
    Put16(out, 0x0800);         // IPv4
    Put16(out, 0);              // reserved
    Append(out, {0, 0, 0, 2});  // interface index
    Put16(out, 1);              // ARPHRD_ETHER
    out.push_back(compound.sent ? kSllOutgoing : kSllHost);
    out.push_back(6);  // address length
    // The address field is eight bytes wide whatever the address length says, so the six-byte
    // address is padded with two zeros.
    Append(out, {0x02, 0, 0, 0, 0, uint8_t(compound.stream), 0, 0});

    // The last octet stays in 1 to 250 and is shared by four consecutive streams: stream 996 gives
    // 250, stream 1000 is back at 1.
    const uint8_t peer[4] = {203, 0, 113, uint8_t(1 + compound.stream / 4 % 250)};
    const uint8_t* source = compound.sent ? kHost : peer;
    const uint8_t* destination = compound.sent ? peer : kHost;
    const uint16_t udpLength = uint16_t(8 + compound.bytes.size());
    // Kept as an offset, not a pointer, because the appends below may move the vector's storage.
    const size_t ip = out.size();
    Append(out, {0x45, 0});
    Put16(out, uint16_t(20 + udpLength));
    Put16(out, uint16_t(compound.stream));  // identification
    Put16(out, 0x4000);                     // don't fragment
    // TTL 64, protocol 17 (UDP), then two zero bytes that hold the checksum's place until it is
    // filled in below.
    Append(out, {64, 17, 0, 0});
    out.insert(out.end(), source, source + 4);
    out.insert(out.end(), destination, destination + 4);
    const uint16_t sum = Checksum(out.data() + ip, 20);
    out[ip + 10] = uint8_t(sum >> 8);
    out[ip + 11] = uint8_t(sum);
    const uint16_t port = RtcpPort(compound.stream);
    Put16(out, port);
    Put16(out, port);
    Put16(out, udpLength);
    Put16(out, 0);  // no UDP checksum
    out.insert(out.end(), compound.bytes.begin(), compound.bytes.end());
}

}  // namespace kestrine::rtcpgen
