// SPDX-License-Identifier: Apache-2.0
#include "capture/flow_info.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "capture/byte_reader.h"

namespace kestrine {
namespace {

// Converts a FlowInfo to its 60-byte entry and back, and derives from it a lookup key and the text
// of its far end. EncodeFlowEntry writes at fixed offsets what DecodeFlowEntry reads in sequence,
// so a change of layout has to be made in both.
void Put16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

}  // namespace

std::string RemoteText(const FlowInfo& flow) {
    char address[INET6_ADDRSTRLEN] = {};
    const int family = flow.ipVersion == 4 ? AF_INET : flow.ipVersion == 6 ? AF_INET6 : 0;
    // For AF_INET, inet_ntop reads just the first 4 bytes of `remote`, where an IPv4 address lies.
    if (family == 0 || !::inet_ntop(family, flow.remote.data(), address, sizeof address)) return {};
    const std::string port = std::to_string(flow.remotePort);
    return family == AF_INET6 ? "[" + std::string(address) + "]:" + port : std::string(address) + ":" + port;
}

FlowKey KeyOfFlow(const FlowInfo& flow) {
    FlowKey key;
    // Version in bits 0 to 7, local port in 8 to 23, remote port in 24 to 39: version 4 with ports
    // 5004 and 5005 gives 0x138D138C04. The ports are widened before the shift so that no high
    // bits are lost.
    key.words[0] = flow.ipVersion | uint64_t(flow.localPort) << 8 | uint64_t(flow.remotePort) << 24;
    std::memcpy(&key.words[1], flow.local.data(), 16);
    std::memcpy(&key.words[3], flow.remote.data(), 16);
    // The words start as zero, so a short name is zero-padded and equal names compare equal. Names
    // that differ only after 15 bytes share a key.
    std::memcpy(&key.words[5], flow.interfaceName.data(), std::min(flow.interfaceName.size(), kFlowInterfaceSize - 1));
    return key;
}

void EncodeFlowEntry(const FlowInfo& flow, std::span<uint8_t, kFlowEntrySize> out) {
    // Supplies the zeros of bytes 5, 10 and 11 and the padding after the name.
    std::fill(out.begin(), out.end(), 0);
    for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(flow.id >> (8 * i));
    out[4] = flow.ipVersion;
    Put16(&out[6], flow.localPort);
    Put16(&out[8], flow.remotePort);
    std::memcpy(&out[12], flow.local.data(), 16);
    std::memcpy(&out[28], flow.remote.data(), 16);
    std::memcpy(&out[44], flow.interfaceName.data(), std::min(flow.interfaceName.size(), kFlowInterfaceSize - 1));
}

bool DecodeFlowEntry(std::span<const uint8_t, kFlowEntrySize> entry, FlowInfo& out) {
    ByteReader r(entry);
    FlowInfo flow;
    std::span<const uint8_t> local, remote, name;
    r.ReadU32LE(flow.id);
    r.ReadU8(flow.ipVersion);
    r.Skip(1);
    r.ReadU16LE(flow.localPort);
    r.ReadU16LE(flow.remotePort);
    r.Skip(2);
    r.ReadBytes(16, local);
    r.ReadBytes(16, remote);
    r.ReadBytes(kFlowInterfaceSize, name);
    if (!r.ok() || (flow.ipVersion != 4 && flow.ipVersion != 6)) return false;
    std::copy(local.begin(), local.end(), flow.local.begin());
    std::copy(remote.begin(), remote.end(), flow.remote.begin());
    // The name stops at its first zero byte: "eth0" and twelve zeros give four characters.
    const auto end = std::find(name.begin(), name.end(), uint8_t(0));
    flow.interfaceName.assign(name.begin(), end);
    out = std::move(flow);
    return true;
}

}  // namespace kestrine
