// SPDX-License-Identifier: Apache-2.0
#pragma once
// An IPv4 or IPv6 address as raw network-order bytes, for comparing the source
// of a datagram with the host's own addresses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrine {

struct IpAddress {
    uint8_t version = 0;              // 4 or 6; 0 for no address
    std::array<uint8_t, 16> bytes{};  // IPv4 uses the first 4

    bool operator==(const IpAddress&) const = default;

    static IpAddress V4(const uint8_t* b);
    static IpAddress V6(const uint8_t* b);
    // Parses dotted IPv4 or textual IPv6 (an IPv4-mapped IPv6 address stays IPv6).
    static std::optional<IpAddress> Parse(const std::string& text);
    std::string ToString() const;
};

}  // namespace kestrine
