// SPDX-License-Identifier: Apache-2.0
#include "extract/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace kestrine {

// Builds addresses from raw bytes or text and prints them back. V4 and V6 read exactly 4 and 16
// bytes from the pointer, so the caller must make sure they are there.
IpAddress IpAddress::V4(const uint8_t* b) {
    IpAddress a;
    a.version = 4;
    std::memcpy(a.bytes.data(), b, 4);
    return a;
}

IpAddress IpAddress::V6(const uint8_t* b) {
    IpAddress a;
    a.version = 6;
    std::memcpy(a.bytes.data(), b, 16);
    return a;
}

std::optional<IpAddress> IpAddress::Parse(const std::string& text) {
    uint8_t buf[16];
    if (::inet_pton(AF_INET, text.c_str(), buf) == 1) return V4(buf);
    if (::inet_pton(AF_INET6, text.c_str(), buf) == 1) return V6(buf);
    return std::nullopt;
}

// For version 0 neither call runs, and the zeroed buffer gives an empty string.
std::string IpAddress::ToString() const {
    char out[INET6_ADDRSTRLEN] = {};
    if (version == 4) ::inet_ntop(AF_INET, bytes.data(), out, sizeof out);
    if (version == 6) ::inet_ntop(AF_INET6, bytes.data(), out, sizeof out);
    return out;
}

}  // namespace kestrine
