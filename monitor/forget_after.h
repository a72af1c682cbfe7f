// SPDX-License-Identifier: Apache-2.0
#pragma once
// How long the monitor remembers what nothing renews: poll cycles (an hour
// at 500 ms) after which a sender's last SR counts, or an SSRC's SDES record,
// is forgotten. A monitor running for weeks keeps only what the last hour saw.

#include <cstdint>

namespace kestrine {

constexpr uint64_t kForgetAfterCycles = 7200;

}  // namespace kestrine
