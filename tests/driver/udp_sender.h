// SPDX-License-Identifier: Apache-2.0
#pragma once
// Sends single UDP datagrams, for feeding a live capture in tests.

#include <cstdint>
#include <span>
#include <string>

namespace kestrine::test {

// Sends `payload` to `address` (IPv4 or IPv6 literal) and `port`; false on failure.
bool SendUdp(const std::string& address, uint16_t port, std::span<const uint8_t> payload);

}  // namespace kestrine::test
