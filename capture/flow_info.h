// SPDX-License-Identifier: Apache-2.0
#pragma once
// The UDP flows the service names in its records (bytes 16 to 19): a flow is
// this host's end and the far end of the datagrams, whichever way each went,
// on one interface. A client asks for the flows of the ids it meets with
// IOCTL_CAPTURE_FLOWS (function 0x20C by the code rule of the others):
//
//   request  the code (4 bytes), then up to kMaxFlowsAsked ids, uint32 LE
//   reply    an entry of kFlowEntrySize bytes for each id the service still
//            knows, in the order asked; ids it does not know are left out
//
//   entry    offset  width  field
//             0       4     id, uint32 LE
//             4       1     IP version, 4 or 6
//             5       1     zero
//             6       2     local port, uint16 LE
//             8       2     remote port, uint16 LE
//            10       2     zero
//            12      16     local address, network order (IPv4 in the first 4)
//            28      16     remote address, likewise
//            44      16     the interface's name, zero-padded
//
// A service that does not know the code answers EINVAL, and the client shows
// no addresses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kestrine {

constexpr uint32_t IOCTL_CAPTURE_FLOWS = 0x0012C830;
constexpr size_t kMaxFlowsAsked = 64;
constexpr size_t kFlowEntrySize = 60;
constexpr size_t kFlowInterfaceSize = 16;

struct FlowInfo {
    uint32_t id = 0;
    uint8_t ipVersion = 0;  // 4 or 6
    uint16_t localPort = 0;
    uint16_t remotePort = 0;
    std::array<uint8_t, 16> local{};
    std::array<uint8_t, 16> remote{};
    std::string interfaceName;  // at most 15 bytes

    bool operator==(const FlowInfo&) const = default;
};

// A flow's ends and interface, without its id, as the key of a table of
// flows: seven words, hashed and compared a word at a time (a call to
// memcmp for each comparison cost more than the rest of a lookup).
struct FlowKey {
    std::array<uint64_t, 7> words{};  // version and ports, the addresses, the interface name

    bool operator==(const FlowKey& other) const {
        uint64_t differ = 0;
        for (size_t i = 0; i < words.size(); ++i) differ |= words[i] ^ other.words[i];
        return differ == 0;
    }
};
FlowKey KeyOfFlow(const FlowInfo& flow);
struct FlowKeyHash {
    size_t operator()(const FlowKey& key) const {
        uint64_t h = 0;
        for (const uint64_t word : key.words) h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        return size_t(h ^ (h >> 29));
    }
};

// "192.0.2.7:5005", "[2001:db8::7]:5005"; empty for a flow without an IP version.
std::string RemoteText(const FlowInfo& flow);

void EncodeFlowEntry(const FlowInfo& flow, std::span<uint8_t, kFlowEntrySize> out);
// False, with `out` unchanged, for an entry whose IP version is not 4 or 6.
bool DecodeFlowEntry(std::span<const uint8_t, kFlowEntrySize> entry, FlowInfo& out);

}  // namespace kestrine
